#pragma once

#include <expected>

#include "base/cli_error.hpp"

// A read that takes records from the service and then recovers the keys that
// open their shared content. Callers report the two failures differently: a
// failed read means nothing is known, a failed key recovery that the records
// are there but cannot be shown.
namespace korvella::core {

struct KeyedReadFailure {
  enum class Step { read, keys };
  Step step = Step::read;
  CliError error;
};

template <class T>
using KeyedReadResult = std::expected<T, KeyedReadFailure>;

// For a caller to whom the failing step makes no difference.
template <class T>
Result<T> without_step(KeyedReadResult<T> read) {
  if (!read) return std::unexpected(std::move(read).error().error);
  return std::move(*read);
}

}  // namespace korvella::core
