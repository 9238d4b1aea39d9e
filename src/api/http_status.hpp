#pragma once

#include <cstdint>
#include <string>

namespace korvella::api {

// A status as people read it: its three digits, a blank and the standard reason
// phrase ("404 Not Found"), or "<unknown status code>" in place of the phrase for
// a code without one.
std::string status_text(std::uint16_t status);

}  // namespace korvella::api
