#include "platform/terminal.hpp"

#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/console.hpp"

namespace korvella::platform {
namespace {

// A one-value channel. Both ends hold it, so whichever leaves last frees it:
// the waiting side may give up long before the reader finishes.
struct StdinHandOver {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Utf8ReadResult> value;
  bool sender_gone = false;
};

void stdin_reader_thread(std::shared_ptr<StdinHandOver> channel) {
  std::optional<Utf8ReadResult> outcome;
  try {
    outcome = read_utf8_to_end(STDIN_FILENO);
  } catch (...) {
    // Out of memory: the sender leaves without a value, which the waiting
    // side treats like input that never ended.
  }
  {
    const std::lock_guard lock(channel->mutex);
    channel->value = std::move(outcome);
    channel->sender_gone = true;
  }
  channel->done.notify_one();
}

// A detached thread does the reading, so a writer that keeps the pipe open
// cannot hold the command: the thread stays blocked until the input ends or
// the process exits, and its late result is dropped.
std::expected<std::optional<SecretString>, std::string> read_stdin_within(std::chrono::milliseconds wait) {
  auto channel = std::make_shared<StdinHandOver>();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  try {
    std::thread(stdin_reader_thread, channel).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }

  std::unique_lock lock(channel->mutex);
  channel->done.wait_until(lock, deadline, [&] { return channel->sender_gone; });
  if (!channel->value) return std::optional<SecretString>{};
  if (!*channel->value) return std::unexpected(channel->value->error());
  return std::optional<SecretString>{std::move(**channel->value)};
}

class ProcessTerminal final : public Terminal {
 public:
  bool stdin_is_terminal() override { return platform::stdin_is_terminal(); }
  void prompt(std::string_view text) override { write_prompt(text); }
  Utf8ReadResult read_line() override { return read_utf8_line(STDIN_FILENO); }
  Utf8ReadResult read_to_end() override { return read_utf8_to_end(STDIN_FILENO); }
  std::expected<std::optional<SecretString>, std::string> read_piped_input() override {
    return read_stdin_within(k_stdin_wait);
  }
  SysResult<SecretString> read_hidden_line(std::string_view prompt) override {
    return platform::read_hidden_line(prompt);
  }
};

}  // namespace

Terminal& process_terminal() {
  static ProcessTerminal terminal;
  return terminal;
}

}  // namespace korvella::platform
