#include "cli/stdin_reader.hpp"

#include <unistd.h>

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/utf8_reading.hpp"

namespace korvella::cli {
namespace {

using ReadOutcome = std::expected<SecretString, std::string>;

// A one-value channel. Both ends hold it, so whichever leaves last frees it:
// the waiting side may give up long before the reader finishes.
struct StdinHandOver {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<ReadOutcome> value;
  bool sender_gone = false;
};

void stdin_reader_thread(std::shared_ptr<StdinHandOver> channel) {
  std::optional<ReadOutcome> outcome;
  try {
    outcome = platform::read_utf8_to_end(STDIN_FILENO);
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

Result<std::optional<SecretString>> stdin_failure(const std::string& text) {
  return std::unexpected(CliError::config("could not read content from stdin: " + text));
}

}  // namespace

Result<std::optional<SecretString>> read_stdin_with_timeout() {
  auto channel = std::make_shared<StdinHandOver>();
  const auto deadline = std::chrono::steady_clock::now() + k_stdin_wait;
  try {
    std::thread(stdin_reader_thread, channel).detach();
  } catch (const std::system_error& e) {
    return stdin_failure(e.what());
  }

  std::unique_lock lock(channel->mutex);
  channel->done.wait_until(lock, deadline, [&] { return channel->sender_gone; });
  if (!channel->value) return std::optional<SecretString>{};
  if (!*channel->value) return stdin_failure(channel->value->error());
  return std::optional<SecretString>{std::move(**channel->value)};
}

}  // namespace korvella::cli
