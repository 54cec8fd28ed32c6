// A transfer whose callback throws, here because the body cannot grow. The
// program's own operator new fails on demand for large blocks on this thread;
// libcurl and OpenSSL allocate with malloc and are not affected.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "rt/runtime.hpp"
#include "support/test_ca.hpp"
#include "support/update_server.hpp"
#include "update/http_client.hpp"

namespace {

// Blocks of at least this many bytes cannot be had on this thread; 0: any can.
thread_local std::size_t refuse_from = 0;

void* allocate(std::size_t size) {
  if (refuse_from != 0 && size >= refuse_from) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// Every unaligned form, so new and delete always pair (the sanitizers check).
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace lm::update {
namespace {

using namespace std::chrono_literals;

TEST(HttpCallbacks, AnExceptionInsideATransferIsAFailureValue) {
  Runtime rt{1, 1};
  lm::test::UpdateServer server(rt.executor());
  const std::string body(4 << 20, 'x');
  server.serve("/package", {200, body});
  auto root = RootCertificate::parse(lm::test::test_ca().root_pem);
  ASSERT_TRUE(root.ok());
  HttpClientBuilder client;
  client.extra_roots.push_back(*root);
  client.system_proxy = false;
  const HttpLimits limits{30s, 0s, std::size_t{16} << 20};

  struct Case {
    const char* what;
    std::size_t refuse_from;
    std::string failure;  // empty: the whole body arrives
  };
  const Case cases[] = {
      {"memory enough", 0, ""},
      {"the body cannot grow past 1 MiB", std::size_t{1} << 20,
       "request to " + server.url("/package") + " failed: not enough memory for the response"},
  };
  for (const auto& c : cases) {
    refuse_from = c.refuse_from;
    auto answer = http_get(server.url("/package"), client, limits);
    refuse_from = 0;
    if (c.failure.empty()) {
      ASSERT_TRUE(answer.ok()) << c.what << ": " << answer.error().message();
      EXPECT_EQ(answer->body.size(), body.size()) << c.what;
    } else {
      ASSERT_FALSE(answer.ok()) << c.what;
      EXPECT_EQ(answer.error().message(), c.failure) << c.what;
    }
  }
}

}  // namespace
}  // namespace lm::update
