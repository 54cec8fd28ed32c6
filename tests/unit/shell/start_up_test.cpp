// The program itself, started the way a user starts it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/fatal.hpp"

extern char** environ;

namespace lm::shell {
namespace {

// The initial exit_code of -1 survives when the spawn fails or the program ends by a signal. A
// real exit status lies in 0 to 255, so -1 cannot be taken for one.
struct Outcome {
  int exit_code = -1;
  std::string stderr_text;
};

// Runs the program with `env` as its whole environment.
Outcome run_program(std::vector<std::string> env, std::vector<std::string> args = {}) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  args.insert(args.begin(), LM_CONTROLLER_PATH);
  // The pointers collected here point into the strings of args and env, so neither vector may
  // change until posix_spawn has returned. That is why the program path goes in as argv[0] before
  // this step.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, LM_CONTROLLER_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  Outcome outcome;
  if (rc != 0) {
    ::close(pipe_fds[0]);
    ADD_FAILURE() << "spawn failed";
    return outcome;
  }
  char buffer[4096];
  // The loop ends when read reports end of file, which needs all write ends of the pipe closed.
  // The parent has already closed its own, so the end comes once the child's side is gone.
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) outcome.stderr_text.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

TEST(StartUp, WithoutADisplayTheShellFailsFatally) {
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"--automation"}}) {
    auto outcome = run_program({"PATH=/usr/bin:/bin", "HOME=/nonexistent"}, args);
    EXPECT_EQ(outcome.exit_code, kFatalExitCode);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this prefix. Whatever reason follows it is left open.
    EXPECT_EQ(outcome.stderr_text.rfind("falha ao iniciar o kestro: ", 0), 0u) << outcome.stderr_text;
  }
}

}  // namespace
}  // namespace lm::shell
