#include "platform/process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace korvella::platform {
namespace {

std::vector<std::string> filtered_environment(const std::vector<std::string>& removed) {
  std::vector<std::string> kept;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(removed.begin(), removed.end(), name) == removed.end()) kept.emplace_back(text);
  }
  return kept;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> ptrs;
  for (auto& s : strings) ptrs.push_back(s.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

[[noreturn]] void report_and_exit(int report_fd, int error_number) {
  while (::write(report_fd, &error_number, sizeof error_number) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_detached(char* const* argv, char* const* envp, int report_fd) {
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) report_and_exit(report_fd, errno);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::dup2(null, fd) < 0) report_and_exit(report_fd, errno);
  }
  if (null > 2) ::close(null);
  // Nothing else of ours leaks into the program; the report pipe closes on exec.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGCHLD, SIG_DFL);
  ::execvpe(argv[0], argv, envp);
  report_and_exit(report_fd, errno);
}

}  // namespace

SysResult<void> start_detached(const std::vector<std::string>& argv,
                               const std::vector<std::string>& removed_env) {
  if (argv.empty()) return std::unexpected(SystemError{"no program to start"});
  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = filtered_environment(removed_env);
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<char*> env_ptrs = pointers(env);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(system_error("pipe", errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(system_error("fork", e));
  }
  if (child == 0) {
    ::close(report[0]);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) report_and_exit(report[1], errno);
    if (grandchild > 0) ::_exit(0);
    exec_detached(arg_ptrs.data(), env_ptrs.data(), report[1]);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe reaches end of file when the program has been executed (the
  // descriptor closes on exec) or carries the errno of the step that failed.
  int error_number = 0;
  ssize_t n = 0;
  while ((n = ::read(report[0], &error_number, sizeof error_number)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error_number)) {
    return std::unexpected(system_error("start " + argv[0], error_number));
  }
  return {};
}

}  // namespace korvella::platform
