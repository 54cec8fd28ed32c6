/*
 * Checks how a hosting session is handed over through a file: the record is serialized, protected
 * and written privately, then read back at most once. Taking it reads the file, deletes it, and
 * only then lets the unprotecting and parsing decide the answer, so a bad record cannot be met
 * again. An absent file is a success without a record, while a file that cannot be read is an
 * error and stays. Most tests use the fake protection, whose refusals can be switched on; the
 * round trip uses the real one.
 */
#include "app/protected_files.hpp"
#include "platform/private_file.hpp"
#include "unit/app/storage_fixture.hpp"

namespace lm::app::test {
namespace {

// The seed bytes are all different, running 1, 8, 15 up to 31 * 7 + 1 = 218 for 32 bytes, so a
// lost or swapped byte breaks the comparison. `internet` is true because a record without that
// field reads as false.
HostResume sample_record() {
  HostResume r;
  for (std::size_t i = 0; i < r.seed.size(); ++i) r.seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
  r.id = "123 456 789";
  r.code = "ab-cd-ef";
  r.internet = true;
  return r;
}

class HostResumeStoreTest : public StorageTest {
 protected:
  fs::path handoff() const { return data_dir() / kHostResumeFile; }
  // Puts `plaintext` into the hand-off file as the fake protection would have.
  void write_handoff(const std::string& plaintext) {
    // Goes round save_host_resume so that a test can store text which that function would not
    // produce, such as broken JSON.
    fs::create_directories(data_dir());
    auto blob = fake->protect(bytes(plaintext));
    ASSERT_TRUE(platform::write_private_file(handoff(), *blob));
  }
};

TEST_F(HostResumeStoreTest, SavedRecordIsTakenBackOnceWithRealProtection) {
  auto app = app_with_real_protection(config_dir());
  fs::create_directories(data_dir());
  // With the mask cleared, the 0600 below must come from the mode the writer asks for. The mask
  // belongs to the whole process, so the old one is put back after the save.
  const mode_t old_mask = ::umask(0);
  ASSERT_TRUE(save_host_resume(*app, handoff(), sample_record()));
  ::umask(old_mask);
  EXPECT_EQ(mode_of(handoff()), 0600u);
  auto path = host_resume_path(*app);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, handoff());

  auto taken = take_host_resume(*app, handoff());
  ASSERT_TRUE(taken) << taken.error().message();
  ASSERT_TRUE(taken->has_value());
  EXPECT_EQ(**taken, sample_record());
  EXPECT_FALSE(fs::exists(handoff()));
  // The first take removed the file, so the second is a success holding no record, not an error.
  auto again = take_host_resume(*app, handoff());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());
}

// Looking for a record must leave no trace: the data folder is not created, and the protection is
// not called since there is nothing to unprotect.
TEST_F(HostResumeStoreTest, AnAbsentFileIsNoneAndCreatesNothing) {
  auto app = app_with_fake();
  auto taken = take_host_resume(*app, handoff());
  ASSERT_TRUE(taken);
  EXPECT_FALSE(taken->has_value());
  EXPECT_FALSE(fs::exists(root / "data"));
  EXPECT_TRUE(fake->calls().empty());
}

TEST_F(HostResumeStoreTest, AFileThatWasReadIsGoneWhateverFollows) {
  auto record_text = [](int seed_numbers) {
    std::string seed;
    for (int i = 0; i < seed_numbers; ++i) seed += i ? ",1" : "1";
    return R"({"seed":[)" + seed + R"(],"id":"1","code":"2"})";
  };
  // Runs the same text through the parser directly, so the test asks that its message is passed on
  // unchanged, whatever the wording.
  auto reader_message = [](const std::string& text) { return HostResume::deserialize(text).error().message(); };
  struct Case {
    const char* name;
    std::string plaintext;
    bool refuse_unprotect;
    std::string error;  // empty: a record is answered
  };
  const Case cases[] = {
      {"record without internet", record_text(32), false, ""},
      {"not unprotectable", sample_record().serialize(), true,
       "Windows nao conseguiu proteger/restaurar a sessao de atualizacao"},
      {"invalid json", "{not json", false, reader_message("{not json")},
      {"trailing text", record_text(32) + " x", false, reader_message(record_text(32) + " x")},
      {"31 seed numbers", record_text(31), false, reader_message(record_text(31))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = app_with_fake();
    write_handoff(c.plaintext);
    fake->refuse_unprotect(c.refuse_unprotect);
    auto taken = take_host_resume(*app, handoff());
    fake->refuse_unprotect(false);
    // Checked for every case, before the answers part: the file is gone after success, a refused
    // unprotect and a parse error alike.
    EXPECT_FALSE(fs::exists(handoff()));
    if (c.error.empty()) {
      ASSERT_TRUE(taken) << taken.error().message();
      ASSERT_TRUE(taken->has_value());
      EXPECT_FALSE((*taken)->internet) << "a record without internet resumes on the LAN";
    } else {
      ASSERT_FALSE(taken);
      EXPECT_EQ(taken.error().message(), c.error);
    }
  }
}

TEST_F(HostResumeStoreTest, AnUnreadableFileStaysAndAnswersTheSystemsText) {
  auto app = app_with_fake();
  // A folder at the file's path can be found but not read as a file. As no content was obtained,
  // nothing is deleted.
  fs::create_directories(handoff());  // metadata readable, content not
  auto taken = take_host_resume(*app, handoff());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message(), "Is a directory");
  EXPECT_TRUE(fs::exists(handoff()));
}

TEST_F(HostResumeStoreTest, SaveFailuresAnswerTheirTexts) {
  auto app = app_with_fake();
  fake->refuse_protect(true);
  auto refused = save_host_resume(*app, handoff(), sample_record());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), platform::kProtectionFailed);
  fake->refuse_protect(false);
  // The folder was missing in the refused call above too, yet that one answered the protection's
  // text: protecting comes before writing. This call gets past it and shows that saving does not
  // create the folder.
  auto no_folder = save_host_resume(*app, handoff(), sample_record());
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message(), "No such file or directory");

  AppPlatform without;
  App unprotected(rt, config(), without);
  // Made first so that the missing folder cannot be the cause. A platform without a protection
  // handle then answers the same text as one that refuses.
  fs::create_directories(data_dir());
  auto missing_handle = save_host_resume(unprotected, handoff(), sample_record());
  ASSERT_FALSE(missing_handle);
  EXPECT_EQ(missing_handle.error().message(), platform::kProtectionFailed);
}

TEST_F(HostResumeStoreTest, RemoveDeletesTheHandoffFileIfAny) {
  auto app = app_with_fake();
  remove_host_resume(*app);  // nothing there: no failure
  write_handoff(sample_record().serialize());
  remove_host_resume(*app);
  EXPECT_FALSE(fs::exists(handoff()));
}

}  // namespace
}  // namespace lm::app::test
