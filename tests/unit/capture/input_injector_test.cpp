/*
 * Feeds desktop events to the injector and compares the keyboard and mouse records it offers to a
 * fake sink. The injector checks an event's bounds, turns it into records and remembers which keys
 * and buttons are down, so that a release, a close or its own destruction can let go of them. The
 * sink also lists records it refuses, which shows where the injector stops and what it still tries
 * after a refusal.
 */
#include "capture/input_injector.hpp"

#include <gtest/gtest.h>

#include "capture/input_records.hpp"
#include "platform/fake/fake_input_sink.hpp"

namespace lm {
namespace {

using platform::InputRecord;
using platform::KeyboardRecord;
using platform::MouseRecord;
using Records = std::vector<InputRecord>;
using D = DesktopInput;

KeyboardRecord key(std::uint16_t vk, std::uint32_t flags) { return {vk, 0, flags}; }
// A text unit travels in the scan field with key code 0; its down record has flags 0x4 and its up
// record 0x6.
KeyboardRecord unit(char16_t u, std::uint32_t flags) { return {0, u, flags}; }
MouseRecord mouse(std::uint32_t flags) { return {0, 0, 0, flags}; }

class Injector : public ::testing::Test {
 protected:
  // Returns only the records of these events, while the keys and buttons held by the injector
  // carry over from one call to the next.
  Records apply(std::initializer_list<DesktopInput> events) {
    sink.clear();
    for (const auto& e : events) EXPECT_TRUE(injector.apply_input(e)) << serialize_desktop_input(e);
    return sink.offered();
  }
  platform::FakeInputSink sink;
  // Declared after the sink and so destroyed before it: the destructor may still send releases
  // there.
  InputInjector injector{sink};
};

TEST_F(Injector, EachEventBecomesItsRecords) {
  struct Case {
    const char* name;
    DesktopInput event;
    Records records;
  };
  // Keyboard flags add up: 0x3 is extended 0x1 with key up 0x2. U+1F600 lies beyond 16 bits: less
  // 0x10000 it is 0xF600, whose upper ten bits give 0xD800 + 0x3D = 0xD83D and lower ten 0xDC00 +
  // 0x200 = 0xDE00. Each half is pressed and released before the next.
  const Case cases[] = {
      {"move", D::Move{32768, 100}, {MouseRecord{32768, 100, 0, 0x8001}}},
      {"left down", D::Button{0, true}, {mouse(0x0002)}},
      {"left up", D::Button{0, false}, {mouse(0x0004)}},
      {"middle down", D::Button{1, true}, {mouse(0x0020)}},
      {"middle up", D::Button{1, false}, {mouse(0x0040)}},
      {"right down", D::Button{2, true}, {mouse(0x0008)}},
      {"right up", D::Button{2, false}, {mouse(0x0010)}},
      {"wheel towards the user", D::Scroll{-120}, {MouseRecord{0, 0, -120, 0x0800}}},
      {"key down", D::Key{65, true, false}, {key(65, 0)}},
      {"extended key up", D::Key{39, false, true}, {key(39, 0x3)}},
      {"text in the BMP", D::Text{"\xC3\xA9"}, {unit(0xE9, 0x4), unit(0xE9, 0x6)}},
      {"text beyond the BMP",
       D::Text{"\xF0\x9F\x98\x80"},
       {unit(0xD83D, 0x4), unit(0xD83D, 0x6), unit(0xDE00, 0x4), unit(0xDE00, 0x6)}},
      {"empty text", D::Text{""}, {}},
      {"ping", D::Ping{}, {}},
  };
  for (const auto& c : cases) {
    InputInjector fresh(sink);
    sink.clear();
    EXPECT_TRUE(fresh.apply_input(c.event)) << c.name;
    EXPECT_EQ(sink.offered(), c.records) << c.name;
    // Must follow the comparison, since it adds the up records of whatever the case left down; the
    // next clear drops them.
    fresh.release_all();
  }
}

TEST_F(Injector, HeldKeysAreASet) {
  auto records = apply({D::Key{65, true, false}, D::Key{65, true, false}, D::Key{65, false, false}});
  // The repeated down is passed on but held only once, so a single up empties the set.
  EXPECT_EQ(records, (Records{key(65, 0), key(65, 0), key(65, 0x2)}));
  EXPECT_TRUE(injector.held_keys().empty());
}

TEST_F(Injector, ReleaseLetsGoOfKeysThenButtonsOnce) {
  apply({D::Key{65, true, false}, D::Key{16, true, false}, D::Button{2, true}});
  // Held keys are released in the order of the set, not of pressing: 16 before 65, though 65 went
  // down first.
  EXPECT_EQ(apply({D::Release{}}), (Records{key(16, 0x2), key(65, 0x2), mouse(0x0010)}));
  EXPECT_TRUE(injector.held_keys().empty());
  EXPECT_TRUE(injector.held_buttons().empty());
  EXPECT_EQ(apply({D::Release{}}), Records{});
  apply({D::Button{0, true}});
  EXPECT_EQ(apply({D::Close{}}), (Records{mouse(0x0004)}));
}

TEST_F(Injector, KeyReleasedWithAnotherExtendedFlagStaysHeld) {
  // A held key is its code together with its extended flag, so the plain up of 37 is sent but does
  // not remove {37, true}. The later release uses the stored flag and sends 0x3.
  EXPECT_EQ(apply({D::Key{37, true, true}, D::Key{37, false, false}}), (Records{key(37, 0x1), key(37, 0x2)}));
  EXPECT_EQ(injector.held_keys(), (std::set<InputInjector::HeldKey>{{37, true}}));
  sink.clear();
  injector.release_all();
  EXPECT_EQ(sink.offered(), (Records{key(37, 0x3)}));
}

TEST_F(Injector, OutOfBoundsEventsInjectNothing) {
  for (DesktopInput e : {DesktopInput{D::Button{3, true}}, DesktopInput{D::Key{7, true, false}},
                         DesktopInput{D::Scroll{1201}}, DesktopInput{D::Text{std::string(257, 'a')}}}) {
    auto r = injector.apply_input(e);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::malformed("entrada fora dos limites"));
  }
  EXPECT_TRUE(sink.offered().empty());
  // Called directly, send_button makes its own check and has its own text.
  EXPECT_EQ(injector.send_button(3, true).error(), CoreError::malformed("botao invalido"));
}

TEST_F(Injector, RefusedRecordsLeaveTheSetsAsTheyWere) {
  apply({D::Key{65, true, false}, D::Button{0, true}});
  sink.refuse_when([](const InputRecord&) { return true; });
  const DesktopInput refused[] = {D::Key{65, false, false}, D::Key{66, true, false}, D::Button{0, false},
                                  D::Button{1, true}, D::Move{1, 2}, D::Scroll{120}};
  for (const auto& e : refused) {
    auto r = injector.apply_input(e);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "mensagem malformada: Windows recusou a entrada (janela elevada ou desktop protegido)");
  }
  // The sets change only after the sink accepts a record: the refused up leaves 65 held and the
  // refused down never adds 66.
  EXPECT_EQ(injector.held_keys(), (std::set<InputInjector::HeldKey>{{65, false}}));
  EXPECT_EQ(injector.held_buttons(), (std::set<std::uint8_t>{0}));
  // Release failures are silent and every entry is still tried.
  sink.clear();
  injector.release_all();
  EXPECT_EQ(sink.offered(), (Records{key(65, 0x2), mouse(0x0004)}));
  // Both sets are emptied even though the sink refused the releases, so they are not tried again
  // later.
  EXPECT_TRUE(injector.held_keys().empty() && injector.held_buttons().empty());
}

TEST_F(Injector, RefusedTextDownStillSendsItsUpAndStops) {
  sink.refuse_when([](const InputRecord& r) {
    auto* k = std::get_if<KeyboardRecord>(&r);
    return k && k->scan == u'b' && !(k->flags & platform::kKeyUp);
  });
  auto r = injector.apply_input(D::Text{"abc"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::malformed(kInputRefused));
  // The up of "b" is still sent after its refused down, and "c" is not offered at all.
  EXPECT_EQ(sink.offered(), (Records{unit('a', 0x4), unit('a', 0x6), unit('b', 0x4), unit('b', 0x6)}));
}

TEST_F(Injector, RefusedTextUpEndsTheText) {
  // std::get would throw on a mouse record; it serves here because text yields keyboard records
  // only.
  sink.refuse_when([](const InputRecord& r) { return std::get<KeyboardRecord>(r).flags & platform::kKeyUp; });
  EXPECT_FALSE(injector.apply_input(D::Text{"ab"}));
  EXPECT_EQ(sink.offered(), (Records{unit('a', 0x4), unit('a', 0x6)}));
}

TEST(InjectorDrop, ReleasesWhatIsHeld) {
  platform::FakeInputSink sink;
  {
    // The inner scope ends the injector's life before the sink is examined.
    InputInjector injector(sink);
    ASSERT_TRUE(injector.apply_input(D::Button{1, true}));
    ASSERT_TRUE(injector.apply_input(D::Key{163, true, true}));
  }
  // Keys come up before buttons here too, although the button was pressed first.
  EXPECT_EQ(sink.offered(), (Records{mouse(0x0020), key(163, 0x1), key(163, 0x3), mouse(0x0040)}));
}

TEST(Utf16Units, EncodesAndReplacesBadSequences) {
  EXPECT_EQ(utf16_units("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
  // The sequence breaks off after its first byte, which gives one replacement unit. In the next
  // two checks no byte can start or continue a valid sequence, so each bad byte is replaced by
  // itself: three for the surrogate, two for the overlong form.
  EXPECT_EQ(utf16_units("\xC3"), std::u16string{0xFFFD});
  EXPECT_EQ(utf16_units("\xED\xA0\x80x"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD, u'x'}));  // encoded surrogate
  EXPECT_EQ(utf16_units("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));                    // overlong
}

}  // namespace
}  // namespace lm
