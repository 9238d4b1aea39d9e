#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/cli_error.hpp"

// A read that fails on the way to a write is not an answer: a ring or a
// grant listing that did not arrive is not "no key", and writing on as if it
// were hands out too little or moves content under the wrong key. An
// operation stops at such a read before its first write and says so.
namespace korvella::core::sharing {

// A request that failed on its way (transport, time-out), a status the
// endpoint does not answer as absent, or an answer that did not decode.
bool is_failed_read(const CliError& error);

// A failed read becomes "{what} stopped at a failed read before writing
// anything ({cause}); running the same command again is safe"; any other
// error (a refusal, a sealing failure) is returned as it is.
CliError stopped_before_writing(std::string_view what, CliError cause);

// A failed read after the command's first write becomes "{what} stopped at a
// failed read after {written} ({cause}); running the same command again
// finishes it"; any other error is returned as it is.
CliError stopped_after_writing(std::string_view what, std::string_view written, CliError cause);

template <class T>
Result<T> before_writing(Result<T> result, std::string_view what) {
  if (!result) return std::unexpected(stopped_before_writing(what, std::move(result).error()));
  return result;
}

// A command that may send something before its own first write (a share
// makes the account's sharing identity on its way), and what it sent then,
// once it did: its stops say that instead of "before writing anything".
struct StopBeforeWriting {
  explicit StopBeforeWriting(std::string command) : what(std::move(command)) {}

  std::string what;
  std::optional<std::string> sent_first;  // "storing and publishing a new sharing identity of this account"

  operator std::string_view() const { return what; }  // NOLINT(google-explicit-constructor)
};

// As above while nothing was sent; after `sent_first`, a failed read (or a
// failed request of what was sent) becomes "{what} stopped at a failed request
// after {sent_first} ({cause}); nothing else was written, and running the
// same command again is safe".
CliError stopped_before_writing(const StopBeforeWriting& stop, CliError cause);

template <class T>
Result<T> before_writing(Result<T> result, const StopBeforeWriting& stop) {
  if (!result) return std::unexpected(stopped_before_writing(stop, std::move(result).error()));
  return result;
}

}  // namespace korvella::core::sharing
