#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/type_info.hpp"

namespace korvella::records {

// What the human-check page posts to the local callback: the state it was
// given in its address, and the token the check yielded.
struct CallbackPayload {
  std::string state;
  std::string token;
};
const json::RecordTable& record_table(json::Tag<CallbackPayload>);

// The whole body as one payload (object or two-text array form); none when it
// is anything else. Callers only tell the two apart, so no message is kept.
std::optional<CallbackPayload> read_callback_payload(std::string_view body);

}  // namespace korvella::records
