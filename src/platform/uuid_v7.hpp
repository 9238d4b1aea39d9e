#pragma once

#include <string>

namespace korvella::platform {

// A new UUID version 7 (RFC 9562) in its lower-case hyphenated 36-character
// form: 48-bit Unix time in milliseconds, then a 12-bit counter that keeps the
// ids of this process strictly increasing within a millisecond (and across a
// clock that steps back), then 62 random bits.
std::string new_uuid_v7();

}  // namespace korvella::platform
