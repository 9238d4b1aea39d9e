/*
 * Starts real programs with start_detached and checks what reaches them and how a failed start is
 * reported. A detached program is no child of the test, so it cannot be waited for; instead a
 * shell script writes what it sees into files, and the test reads them once the script's last file
 * appears.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace korvella::platform {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls every 10 ms and gives up after 10 seconds, so a program that never reports fails the test
// instead of hanging it. The steady clock keeps the limit unaffected by changes to the system
// time.
bool wait_for(const std::filesystem::path& p) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(p)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A shell script as the started program: it reports what it was given into
// files next to $1, then marks itself done.
constexpr const char* k_reporter =
    "out=$1; shift; "
    "printf '%s\\0' \"$@\" > \"$out.args\"; "
    "env > \"$out.env\"; "
    "std=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"; "
    "printf '%s' \"$std\" > \"$out.std\"; "
    "ls /proc/$$/fd > \"$out.fds\"; "
    "cat /proc/$$/stat > \"$out.stat\"; "
    "printf x > \"$out.tmp\" && mv \"$out.tmp\" \"$out.done\"";

TEST(StartDetached, ArgumentsEnvironmentAndStandardStreams) {
  testing::TempDir temp;
  const std::string out = (temp.path() / "report").string();
  // A descriptor without close-on-exec must not reach the program.
  const int stray = ::open("/dev/null", O_RDONLY);
  // dup2 leaves close-on-exec off on the new descriptor, and the fixed number 77 is easy to look
  // for in the program's list.
  ASSERT_GE(::dup2(stray, 77), 0);
  ::close(stray);

  const std::vector<std::string> args = {"a b", "it's \"quoted\"", "$HOME", "*", "", "back\\slash", "&x"};
  // After -c and the script, the shell takes the second "sh" as $0 and out as $1; the script
  // shifts out away, so "$@" holds exactly args.
  std::vector<std::string> argv = {"sh", "-c", k_reporter, "sh", out};
  argv.insert(argv.end(), args.begin(), args.end());
  auto started = [&] {
    const testing::ScopedEnv password("KORVELLA_PASSWORD", "must-not-leak");
    const testing::ScopedEnv kept("KORVELLA_TEST_KEPT", "kept value");
    return start_detached(argv, {"KORVELLA_PASSWORD", "KORVELLA_CHALLENGE_TOKEN"});
  }();
  ::close(77);
  ASSERT_TRUE(started) << started.error().message;

  // Not our child: nothing to wait for, nothing left as a zombie.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // The script makes this file last, by renaming a finished one, so the other reports are complete
  // once it exists.
  ASSERT_TRUE(wait_for(out + ".done"));
  std::string expected_args;
  // The NUL after each argument keeps the empty one visible and shows that none was split or
  // joined.
  for (const auto& a : args) expected_args += a + '\0';
  EXPECT_EQ(slurp(out + ".args"), expected_args);
  const std::string env = slurp(out + ".env");
  EXPECT_EQ(env.find("KORVELLA_PASSWORD"), std::string::npos);
  EXPECT_NE(env.find("KORVELLA_TEST_KEPT=kept value\n"), std::string::npos);
  EXPECT_EQ(slurp(out + ".std"), "/dev/null /dev/null /dev/null");
  EXPECT_EQ(slurp(out + ".fds").find("77"), std::string::npos);
  // A session of its own: the session id is the program's own process id.
  std::istringstream stat(slurp(out + ".stat"));
  std::string pid;
  stat >> pid;
  // The program name in parentheses may itself hold spaces or brackets, so fields are counted from
  // the last one. From "47 (sh) S 1 47 47" this leaves "S 1 47 47", whose fourth field is the
  // session.
  const std::string rest = stat.str().substr(stat.str().rfind(')') + 2);
  std::istringstream fields(rest);
  std::string state, ppid, pgrp, session;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_EQ(session, pid);
}

TEST(StartDetached, AProgramThatCannotStartIsReported) {
  auto started = start_detached({"/nonexistent/korvella-no-such-program", "x"}, {});
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message.find("korvella-no-such-program"), std::string::npos);
  EXPECT_NE(started.error().message.find("No such file"), std::string::npos);
  EXPECT_FALSE(start_detached({}, {}));
}

}  // namespace
}  // namespace korvella::platform
