/*
 * Answers questions about the standard streams' terminals and runs prompts, including one that
 * reads with echo off. A hidden read saves the terminal state, hands it to an EchoOff object for
 * the length of the read, then writes the line break. The saved state also sits in globals,
 * because a signal handler can reach nothing else; this is why two hidden prompts must not
 * overlap.
 */
#include "platform/console.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "base/diagnostics.hpp"

namespace korvella::platform {
namespace {

// Continues after a partial write and gives up silently on an error: a prompt that cannot be shown
// does not stop the read that follows.
void write_prompt_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The terminal state that a signal handler must put back before the process
// dies. Only one hidden prompt runs at a time (the program is single-threaded
// while it asks).
int g_restore_fd = -1;
// Meaningful only while g_restore_fd is not negative.
struct termios g_restore_state;

constexpr int k_fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::size_t terminal_columns(int fd) {
  struct winsize size {};
  if (::isatty(fd) != 1 || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// Puts the default action back and raises the signal again, so the process still dies of that
// signal and its parent sees so. The signal is blocked while its handler runs, so the raise takes
// effect once the handler returns.
extern "C" void restore_terminal_and_reraise(int sig) {
  if (g_restore_fd >= 0) ::tcsetattr(g_restore_fd, TCSANOW, &g_restore_state);  // async-signal-safe
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

// Echo off for its lifetime; the saved state is put back on every way out.
class EchoOff {
 public:
  EchoOff(int fd, const struct termios& saved) : m_fd(fd) {
    // The state is stored before the descriptor, and both before the handlers are installed, since
    // the handler takes a non-negative descriptor to mean that the state is ready.
    g_restore_state = saved;
    g_restore_fd = fd;
    struct sigaction handler {};
    handler.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < std::size(k_fatal_signals); ++i) {
      ::sigaction(k_fatal_signals[i], &handler, &m_previous[i]);
    }
    // Echo goes off only once the handlers are in place, so none of these signals can leave the
    // terminal silent. The other flags stay as they were, line editing among them.
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    ::tcsetattr(fd, TCSANOW, &quiet);
  }
  ~EchoOff() {
    ::tcsetattr(m_fd, TCSANOW, &g_restore_state);
    // The old handlers come back after the terminal does; a signal arriving in between still meets
    // the restoring handler.
    for (std::size_t i = 0; i < std::size(k_fatal_signals); ++i) {
      ::sigaction(k_fatal_signals[i], &m_previous[i], nullptr);
    }
    g_restore_fd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int m_fd;
  struct sigaction m_previous[std::size(k_fatal_signals)]{};
};

SysResult<SecretString> read_line(int fd) {
  SecretString line;
  for (;;) {
    // One byte at a time, so input after the line break is left for the next reader.
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_error("read from the terminal", errno));
    if (n == 0 || c == '\n') break;
    line.push_back(c);
  }
  // Drops one carriage return at most: "abc\r\n" gives "abc".
  if (!line.empty() && line.view().back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }
std::size_t stdout_terminal_columns() { return terminal_columns(STDOUT_FILENO); }
std::size_t stderr_terminal_columns() { return terminal_columns(STDERR_FILENO); }

void write_prompt(std::string_view prompt) {
  // The prompt bypasses stdio, so text still buffered there must go out first to keep the order.
  std::fflush(stderr);
  write_prompt_text(STDERR_FILENO, printable_text(prompt));
}

SysResult<SecretString> read_hidden_line_from(int terminal_fd, int prompt_fd, std::string_view prompt) {
  struct termios saved {};
  if (::tcgetattr(terminal_fd, &saved) != 0)
    return std::unexpected(system_error("read the terminal state", errno));
  SysResult<SecretString> line;
  {
    EchoOff echo_off(terminal_fd, saved);
    write_prompt_text(prompt_fd, printable_text(prompt));
    line = read_line(terminal_fd);
  }
  // With echo off the user's Enter did not move the cursor. This runs after a failed read too,
  // once echo is back.
  write_prompt_text(prompt_fd, "\n");
  return line;
}

SysResult<SecretString> read_hidden_line(std::string_view prompt) {
  std::fflush(stderr);
  // O_NOCTTY keeps the open from making this the controlling terminal of a process that has none.
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    if (!stdin_is_terminal()) return std::unexpected(system_error("open /dev/tty", errno));
    return read_hidden_line_from(STDIN_FILENO, STDERR_FILENO, prompt);
  }
  auto line = read_hidden_line_from(tty, STDERR_FILENO, prompt);
  ::close(tty);
  return line;
}

}  // namespace korvella::platform
