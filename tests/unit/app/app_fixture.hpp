#pragma once
// One application on its own runtime, with fake platform handles and private
// folders, for driving the page commands.

#include <gtest/gtest.h>

#include <memory>

#include "app/app.hpp"
#include "core/invariant.hpp"
#include "support/page_call.hpp"
#include "support/temp_dir.hpp"
#include "platform/fake/fake_data_protection.hpp"
#include "platform/fake/fake_input_sink.hpp"
#include "platform/fake/fake_screen.hpp"

namespace lm::test {

class AppFixture : public ::testing::Test {
 protected:
  AppFixture() {
    app::AppConfig config;
    config.lan_bind_address = "127.0.0.1";
    config.lan_port = 0;
    config.data_dir = folder_ / "data";
    config.config_dir = folder_ / "config";
    app::AppPlatform platform{screen_, input_sink_, protection_};
    app_ = std::make_unique<app::App>(runtime_, std::move(config), std::move(platform));
  }
  ~AppFixture() override {
    app_.reset();
    runtime_.shutdown();
  }

  app::App& app() { return *app_; }
  PageAnswer call(std::string command, std::string_view json_args = "{}") {
    return page_call(*app_, std::move(command), json_args);
  }
  // Runs `f` on the State under its lock.
  template <class F>
  auto with_state(F&& f) {
    auto guard = app_->state().lock();
    EXPECT_TRUE(guard.ok());
    return f(**guard);
  }
  // A holder that fails inside the lock leaves it poisoned.
  void poison() {
    try {
      auto guard = app_->state().lock();
      throw InvariantViolation("test: failed while holding the state");
    } catch (const InvariantViolation&) {
    }
    ASSERT_TRUE(app_->state().poisoned());
  }

  TempDir folder_;
  std::shared_ptr<platform::FakeDataProtection> protection_ = std::make_shared<platform::FakeDataProtection>();
  std::shared_ptr<platform::FakeScreen> screen_ = std::make_shared<platform::FakeScreen>(64, 36, 0x336699);
  std::shared_ptr<platform::FakeInputSink> input_sink_ = std::make_shared<platform::FakeInputSink>();
  Runtime runtime_{2, 2};
  std::unique_ptr<app::App> app_;
};

}  // namespace lm::test
