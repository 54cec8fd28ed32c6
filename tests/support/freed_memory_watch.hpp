#pragma once
// Finds a secret in memory the program lets go of. A test program that
// compiles freed_memory_watch.cpp has its global operator new/delete (and
// OpenSSL's allocator) replaced: while a watch is active, every block is
// searched for the watched text just before it goes back to the heap, which
// reads nothing already freed.
//
//   FreedMemoryWatch watch(kKey);
//   ... run and end the session, destroy its runtime ...
//   EXPECT_TRUE(watch.findings().empty());

#include <cstddef>
#include <string_view>
#include <vector>

namespace lm::test {

struct Finding {
  std::size_t block_size = 0;
  // The block's bytes just before the text, and whether it holds an HTTP
  // request line: enough to tell whose copy it was without printing the text.
  std::string_view before() const { return {before_text, before_size}; }
  char before_text[32] = {};
  std::size_t before_size = 0;
  std::size_t after_size = 0;  // bytes of the block after the text
  bool holds_request_line = false;
};

class FreedMemoryWatch {
 public:
  // One watch at a time; the text is kept outside the heap.
  explicit FreedMemoryWatch(std::string_view text);
  ~FreedMemoryWatch();
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

  // Blocks released holding the text since the watch began.
  std::vector<Finding> findings() const;
  // False when OpenSSL had allocated before its allocator could be replaced.
  static bool watches_openssl();
};

// Blocks allocated on this thread while one lives are never reported: the
// test's own copies of the text.
class Unwatched {
 public:
  Unwatched();
  ~Unwatched();
  Unwatched(const Unwatched&) = delete;
  Unwatched& operator=(const Unwatched&) = delete;
};

// For the threads of a stand-in peer (the relay service), whose copies are
// not the program's.
void unwatch_this_thread();

}  // namespace lm::test
