#pragma once
// HTTPS requests with libcurl for the updater. A client is described by a
// builder that the updater's client hook may change before each request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/utf8.hpp"
#include "update/root_certificate.hpp"

namespace lm::update {

struct HttpClientBuilder {
  // Extra trusted roots, beside the system's own.
  std::vector<RootCertificate> extra_roots;
  // An explicit proxy; absent: none set on the client.
  std::optional<std::string> proxy;
  // Whether proxies from the environment (https_proxy, ALL_PROXY, ...) apply.
  bool system_proxy = true;
};

// A value from the release server (a URL above all) quoted in a failure text:
// a normal URL stays whole, a hostile one cannot grow the update log.
inline constexpr std::size_t kServerQuotedCharsMax = 256;
inline std::string server_excerpt(std::string_view value) { return quoted_excerpt(value, kServerQuotedCharsMax); }

using ClientHook = std::function<HttpClientBuilder(HttpClientBuilder)>;

struct HttpLimits {
  // Whole request, connect to last byte; zero: no overall limit.
  std::chrono::milliseconds total{0};
  // Abort when fewer than one byte per second arrives for this long; zero: never.
  std::chrono::seconds stall{0};
  std::size_t max_body = 0;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// GET over https only (redirects too). A transfer failure or a body over the
// limit is a failure; any HTTP status is an answer. Nothing thrown inside a
// transfer (running out of memory for the body) leaves it: it is a failure too.
Result<HttpResponse> http_get(const std::string& url, const HttpClientBuilder& client, const HttpLimits& limits);

}  // namespace lm::update
