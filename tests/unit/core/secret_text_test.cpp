/*
 * Checks that SecretText leaves no copy of its text in memory it gives up. FreedMemoryWatch
 * reports released heap blocks that still hold the text, and object_holds looks inside the objects
 * themselves, where short strings live. The last test reads a live buffer directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string.h>

#include "core/secret_text.hpp"
#include "support/freed_memory_watch.hpp"

namespace lm {
namespace {

using test::FreedMemoryWatch;

constexpr char kShort[] = "short-key";  // kept inside the string object itself
constexpr char kLong[] = "a-relay-key-long-enough-for-a-heap-buffer-0123";

// Reads an object's own bytes (a short text lives there, not on the heap).
template <class T>
bool object_holds(const T& object, std::string_view text) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &object, sizeof(T));
  return ::memmem(bytes, sizeof bytes, text.data(), text.size()) != nullptr;
}

// Shows that the watch does detect a leak; without this, the empty findings expected below would
// prove nothing.
TEST(FreedMemoryWatch, FindsAPlainStringReleasedUnwiped) {
  FreedMemoryWatch watch(kLong);
  { std::string plain(kLong); }
  EXPECT_EQ(watch.findings().size(), 1u);
}

TEST(SecretText, EveryBufferItLetsGoOfIsWiped) {
  for (std::string_view text : {std::string_view(kShort), std::string_view(kLong)}) {
    SCOPED_TRACE(text.size());  // the text itself would be a copy on the heap
    // Created before the secrets and checked after the inner block has destroyed them, so their
    // final releases are covered too.
    FreedMemoryWatch watch(text);
    {
      std::string page(text);
      SecretText taken(std::move(page));
      EXPECT_EQ(taken, text);
      // Looks into a moved-from object on purpose: moving a short string copies its characters and
      // may leave the old ones in place.
      EXPECT_FALSE(object_holds(page, text)) << "what the moved-from string keeps in place";

      SecretText copied(taken);
      SecretText moved(std::move(copied));
      EXPECT_TRUE(copied.empty());
      EXPECT_FALSE(object_holds(copied, text));
      EXPECT_EQ(moved, text);

      SecretText assigned;
      assigned = moved;
      SecretText move_assigned("x");
      move_assigned = std::move(assigned);
      EXPECT_FALSE(object_holds(assigned, text));
      EXPECT_EQ(move_assigned, text);

      SecretText grown;
      grown.append(text.substr(0, 3));
      grown.append(text.substr(3));  // outgrows the first buffer
      EXPECT_EQ(grown, text);
      // 7 is the length of the prefix, so the rest must be the secret unchanged.
      const SecretText bearer = joined("Bearer ", grown);
      EXPECT_TRUE(bearer.view().starts_with("Bearer "));
      EXPECT_EQ(bearer.view().substr(7), text);
    }
    EXPECT_TRUE(watch.findings().empty()) << watch.findings().size() << " released unwiped";
  }
}

TEST(SecretText, AShorterTextAssignedInPlaceLeavesNoTailOfTheLongerOne) {
  SecretText held(kLong);
  const char* buffer = held.data();
  held = SecretText(kShort);
  // Must stop the test on failure, because the checks below read through the old pointer.
  ASSERT_EQ(held.data(), buffer) << "the same buffer is reused";
  // The buffer's spare capacity is still the text's own memory.
  std::string_view whole(buffer, sizeof kLong - 1);
  EXPECT_EQ(whole.substr(0, sizeof kShort - 1), kShort);
  // Starts after the 9 characters of the short text (sizeof also counts the terminator) and
  // expects zeros up to the 46 characters of the long one.
  EXPECT_EQ(whole.find_first_not_of('\0', sizeof kShort - 1), std::string_view::npos);

  held.wipe();
  EXPECT_TRUE(held.empty());
  // The buffer is still owned by held after wipe(), so reading it is valid.
  EXPECT_EQ(std::string_view(buffer, sizeof kLong - 1).find_first_not_of('\0'), std::string_view::npos);
}

}  // namespace
}  // namespace lm
