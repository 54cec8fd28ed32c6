/*
 * Checks the window settings built from the embedded configuration, the failure when the page
 * table lacks /index.html, and the helper that runs a function on a thread with a chosen stack
 * size. Page contents play no part in these checks, so one byte stands for each file.
 */
#include "shell/shell_config.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "app/embedded_config.hpp"

namespace lm::shell {
namespace {

constexpr unsigned char kBytes[] = {'x'};

TEST(ShellConfig, WindowComesFromTheEmbeddedConfiguration) {
  const PageFile files[] = {{"/index.html", kBytes}};
  auto config = build_shell_config(files);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->title, "Lumora");
  EXPECT_EQ(config->width, 1280);
  EXPECT_EQ(config->height, 800);
  EXPECT_EQ(config->min_width, 960);
  EXPECT_EQ(config->min_height, 600);
  EXPECT_EQ(config->start_uri, "lumora://localhost/index.html");
  EXPECT_EQ(config->content_security_policy, app::embedded::kContentSecurityPolicy);
}

TEST(ShellConfig, FailsWithoutTheWindowsPage) {
  const PageFile files[] = {{"/assets/app.js", kBytes}};
  auto config = build_shell_config(files);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "pagina /index.html ausente do programa");
  EXPECT_FALSE(build_shell_config({}));
}

TEST(ShellConfig, RunsOnAThreadOfItsOwnWithTheAskedStack) {
  std::thread::id ran_on;
  std::size_t stack = 0;
  // The locals are captured by reference and read straight after the call, so run_on_thread must
  // not return before the body has ended.
  auto done = run_on_thread(kConfigStackBytes, [&] {
    ran_on = std::this_thread::get_id();
    pthread_attr_t attr;
    // A failed assertion only leaves the lambda; stack then stays 0 and the size check below fails
    // as well.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(done);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(stack, std::size_t{8 * 1024 * 1024});
}

TEST(ShellConfig, AThreadThatCannotBeMadeRunsNothing) {
  bool ran = false;
  auto done = run_on_thread(1, [&] { ran = true; });  // below the smallest stack
  EXPECT_FALSE(done);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace lm::shell
