#include "platform/console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace korvella::platform {
namespace {

// A pseudo-terminal pair: the test types on the master side, the code under test
// reads the slave side as its terminal.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
    m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
  }
  bool ok() const { return m_master >= 0 && m_slave >= 0; }
  int master() const { return m_master; }
  int slave() const { return m_slave; }

  void type(std::string_view text) const {
    ASSERT_EQ(::write(m_master, text.data(), text.size()), ssize_t(text.size()));
  }

  // What the terminal showed (its echo), without waiting for more.
  std::string shown() const {
    std::string out;
    pollfd p{m_master, POLLIN, 0};
    char buf[256];
    while (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(m_master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  bool echo_on() const {
    termios t{};
    ::tcgetattr(m_slave, &t);
    return (t.c_lflag & ECHO) != 0;
  }

 private:
  int m_master = -1;
  int m_slave = -1;
};

// Reads from a pipe until `expected` has arrived or a few seconds have passed.
std::string read_until(int fd, std::string_view expected) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  int read_end() const { return fds[0]; }
  int write_end() const { return fds[1]; }
};

TEST(HiddenPrompt, ReadsALineWithoutEchoAndRestoresEcho) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.echo_on());
  Pipe prompt;
  std::thread typist([&] {
    // Type only once the prompt shows, i.e. once echo is off.
    read_until(prompt.read_end(), "Password: ");
    pty.type("s3cret pass\n");
  });
  auto line = read_hidden_line_from(pty.slave(), prompt.write_end(), "Password: ");
  typist.join();
  ASSERT_TRUE(line) << line.error().message;
  EXPECT_EQ(line->view(), "s3cret pass");
  EXPECT_EQ(pty.shown().find("s3cret"), std::string::npos);
  EXPECT_TRUE(pty.echo_on());
  EXPECT_EQ(read_until(prompt.read_end(), "\n"), "\n");  // the line break after the answer
}

TEST(HiddenPrompt, EndOfInputGivesTheEmptyText) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  Pipe prompt;
  std::thread typist([&] {
    read_until(prompt.read_end(), "Password: ");
    pty.type("\x04");  // Ctrl-D at the start of a line
  });
  auto line = read_hidden_line_from(pty.slave(), prompt.write_end(), "Password: ");
  typist.join();
  ASSERT_TRUE(line) << line.error().message;
  EXPECT_TRUE(line->empty());
  EXPECT_TRUE(pty.echo_on());
}

TEST(HiddenPrompt, NotATerminalIsAnError) {
  Pipe input;
  Pipe prompt;
  auto line = read_hidden_line_from(input.read_end(), prompt.write_end(), "Password: ");
  EXPECT_FALSE(line);
}

TEST(HiddenPrompt, EchoComesBackWhenTheProcessIsInterrupted) {
  for (int sig : {SIGINT, SIGTERM}) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    Pipe prompt;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)read_hidden_line_from(pty.slave(), prompt.write_end(), "Password: ");
      std::_Exit(0);  // not reached: the signal ends the process first
    }
    EXPECT_EQ(read_until(prompt.read_end(), "Password: "), "Password: ");
    EXPECT_FALSE(pty.echo_on());  // the child is waiting with echo off
    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(pty.echo_on()) << sig;
  }
}

}  // namespace
}  // namespace korvella::platform
