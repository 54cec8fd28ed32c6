/*
 * Routes the global new and delete operators and OpenSSL's allocator through allocate() and
 * release(). The first puts a header in front of the block; the second reads it back, searches the
 * block if a watch is on, notes a hit and frees the memory. The watched text, the findings and the
 * flags sit in static or thread storage, so searching and recording allocate nothing and cannot
 * re-enter these hooks. FreedMemoryWatch switches the search on and off, and Unwatched marks
 * blocks at allocation, not at release.
 */
#include "support/freed_memory_watch.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string.h>

namespace lm::test {
namespace {

// Every block carries this header just before the address handed out.
struct Header {
  // The size the caller asked for, without header or padding; the search and the copy in
  // openssl_realloc stop there.
  std::size_t size;
  std::uint32_t offset;  // from the start of what malloc gave
  std::uint32_t unwatched;
};
constexpr std::size_t kHeader = 16;
static_assert(sizeof(Header) <= kHeader);

constexpr std::size_t kMaxText = 256;
constexpr std::size_t kMaxFindings = 64;

char watched_text[kMaxText];
std::size_t watched_size = 0;
// Stored with release and loaded with acquire, so a thread that sees true also sees the text and
// size written before it.
std::atomic<bool> watching{false};
Finding found[kMaxFindings];
std::atomic<std::size_t> found_count{0};

// A count, not a flag, so that Unwatched objects can nest.
thread_local int unwatched_depth = 0;
thread_local bool unwatched_thread = false;

void* allocate(std::size_t size, std::size_t align) {
  // The header takes the last 16 bytes before the user address. For align 64 the offset is 64 and
  // the header starts at byte 48, which keeps the user address aligned.
  const std::size_t offset = std::max(kHeader, align);
  std::size_t total = offset + size;
  void* base = nullptr;
  if (align > alignof(std::max_align_t)) {
    // aligned_alloc is given a multiple of the alignment: 100 bytes at align 64 make 164, rounded
    // up to 192.
    total = (total + align - 1) / align * align;
    base = std::aligned_alloc(align, total);
  } else {
    base = std::malloc(total);
  }
  if (base == nullptr) return nullptr;
  auto* user = static_cast<unsigned char*>(base) + offset;
  Header header{size, static_cast<std::uint32_t>(offset), unwatched_thread || unwatched_depth > 0 ? 1u : 0u};
  std::memcpy(user - kHeader, &header, sizeof header);
  return user;
}

void record(const unsigned char* block, std::size_t size, const unsigned char* at) {
  // Threads releasing at once get separate slots. The count goes on past 64, so findings() has to
  // cap it.
  const std::size_t slot = found_count.fetch_add(1);
  if (slot >= kMaxFindings) return;
  Finding& f = found[slot];
  f.block_size = size;
  // At most 32 bytes are kept: text at byte 10 keeps 10, text at byte 100 keeps the 32 just before
  // it.
  f.before_size = std::min<std::size_t>(sizeof f.before_text, static_cast<std::size_t>(at - block));
  std::memcpy(f.before_text, at - f.before_size, f.before_size);
  f.after_size = static_cast<std::size_t>(block + size - at) - watched_size;
  static constexpr char kGet[] = "GET ";
  f.holds_request_line = ::memmem(block, size, kGet, sizeof kGet - 1) != nullptr;
}

void release(void* p) {
  if (p == nullptr) return;
  auto* user = static_cast<unsigned char*>(p);
  Header header;
  std::memcpy(&header, user - kHeader, sizeof header);
  // An empty text is left out because memmem would find it in every block.
  if (watching.load(std::memory_order_acquire) && header.unwatched == 0 && watched_size > 0) {
    const void* at = ::memmem(user, header.size, watched_text, watched_size);
    if (at != nullptr) record(user, header.size, static_cast<const unsigned char*>(at));
  }
  // The stored offset leads back to the address malloc or aligned_alloc gave, the one free()
  // accepts.
  std::free(user - header.offset);
}

void* allocate_or_throw(std::size_t size, std::size_t align) {
  void* p = allocate(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* openssl_malloc(std::size_t size, const char*, int) { return allocate(size, alignof(std::max_align_t)); }
void openssl_free(void* p, const char*, int) { release(p); }
// A moved block is released like any other.
void* openssl_realloc(void* p, std::size_t size, const char*, int) {
  if (p == nullptr) return allocate(size, alignof(std::max_align_t));
  if (size == 0) {
    release(p);
    return nullptr;
  }
  // Takes a new block even to shrink, since std::realloc could let the old bytes go without the
  // search in release().
  void* moved = allocate(size, alignof(std::max_align_t));
  // As with realloc, the old block stays valid and owned by the caller when this fails.
  if (moved == nullptr) return nullptr;
  Header header;
  std::memcpy(&header, static_cast<unsigned char*>(p) - kHeader, sizeof header);
  std::memcpy(moved, p, std::min(size, header.size));
  release(p);
  return moved;
}

// Before main: OpenSSL takes a new allocator only before its first allocation.
const bool openssl_hooked = CRYPTO_set_mem_functions(openssl_malloc, openssl_realloc, openssl_free) == 1;

}  // namespace

FreedMemoryWatch::FreedMemoryWatch(std::string_view text) {
  watched_size = std::min(text.size(), kMaxText);
  std::memcpy(watched_text, text.data(), watched_size);
  // Old entries stay in the array; resetting the count is what hides them.
  found_count = 0;
  watching.store(true, std::memory_order_release);
}

FreedMemoryWatch::~FreedMemoryWatch() {
  watching.store(false, std::memory_order_release);
  std::memset(watched_text, 0, sizeof watched_text);
}

std::vector<Finding> FreedMemoryWatch::findings() const {
  const std::size_t n = std::min(found_count.load(), kMaxFindings);
  return std::vector<Finding>(found, found + n);
}

bool FreedMemoryWatch::watches_openssl() { return openssl_hooked; }

Unwatched::Unwatched() { ++unwatched_depth; }
Unwatched::~Unwatched() { --unwatched_depth; }

// Lasts until the thread ends, as nothing sets the flag back.
void unwatch_this_thread() { unwatched_thread = true; }

}  // namespace lm::test

// The replaced global allocation functions.
void* operator new(std::size_t n) { return lm::test::allocate_or_throw(n, alignof(std::max_align_t)); }
void* operator new[](std::size_t n) { return lm::test::allocate_or_throw(n, alignof(std::max_align_t)); }
void* operator new(std::size_t n, std::align_val_t a) {
  return lm::test::allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return lm::test::allocate_or_throw(n, static_cast<std::size_t>(a));
}
// The nothrow forms return null on failure where the plain ones throw bad_alloc.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return lm::test::allocate(n, alignof(std::max_align_t));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return lm::test::allocate(n, alignof(std::max_align_t));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return lm::test::allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return lm::test::allocate(n, static_cast<std::size_t>(a));
}
// Size and alignment arguments are ignored in the forms below, because the header already holds
// what release() needs.
void operator delete(void* p) noexcept { lm::test::release(p); }
void operator delete[](void* p) noexcept { lm::test::release(p); }
void operator delete(void* p, std::size_t) noexcept { lm::test::release(p); }
void operator delete[](void* p, std::size_t) noexcept { lm::test::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { lm::test::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { lm::test::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { lm::test::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { lm::test::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { lm::test::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { lm::test::release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { lm::test::release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { lm::test::release(p); }
