#pragma once
// An application whose data and configuration folders are private temporary
// folders, with either the real per-user protection or the recording fake.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "app/app.hpp"
#include "platform/data_protection.hpp"
#include "platform/fake/fake_data_protection.hpp"
#include "support/temp_dir.hpp"

namespace lm::app::test {

namespace fs = std::filesystem;

inline mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Fails while holding the lock: every later lock() answers the poisoned text.
inline void poison(StateLock& lock) {
  try {
    auto guard = lock.lock();
    throw std::runtime_error("failure inside the lock");
  } catch (const std::runtime_error&) {
  }
}

class StorageTest : public testing::Test {
 protected:
  fs::path data_dir() const { return root / "data/com.tessan.lumora"; }
  fs::path config_dir() const { return root / "config/com.tessan.lumora"; }

  AppConfig config() const {
    AppConfig c;
    c.data_dir = data_dir();
    c.config_dir = config_dir();
    return c;
  }
  // The real protection of a user whose configuration folder is `config`.
  std::unique_ptr<App> app_with_real_protection(const fs::path& config_folder) {
    AppConfig c = config();
    c.config_dir = config_folder;
    AppPlatform platform;
    platform.protection = std::make_shared<platform::KeyFileProtection>(platform::Paths(c.data_dir, c.config_dir));
    return std::make_unique<App>(rt, c, platform);
  }
  std::unique_ptr<App> app_with_fake() {
    AppPlatform platform;
    platform.protection = fake;
    return std::make_unique<App>(rt, config(), platform);
  }

  lm::test::TempDir root;
  Runtime rt{1, 1};
  std::shared_ptr<platform::FakeDataProtection> fake = std::make_shared<platform::FakeDataProtection>();
};

}  // namespace lm::app::test
