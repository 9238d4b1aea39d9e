#pragma once

#include <string>

namespace korvella::api {

// A failure of the HTTP client itself (no answer, or an answer whose body broke
// off). Time-outs are told apart because they get a fixed, actionable message.
struct TransportError {
  enum class Kind { timeout, other };

  Kind kind = Kind::other;
  // One line, from the HTTP client; names the address for a failure to send.
  std::string description;
  // The request was a write and had gone out (all of it or some): the service
  // may have applied it although no whole answer came back.
  bool unanswered_write = false;
};

}  // namespace korvella::api
