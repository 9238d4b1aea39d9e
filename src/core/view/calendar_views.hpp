#pragma once

#include <nlohmann/json_fwd.hpp>

#include "base/secret.hpp"
#include "records/calendar_blocks.hpp"
#include "records/calendars.hpp"

namespace korvella::core::view {

// Calendar content is personal: both open with the account data key alone.

// A time block with its opened title, location and description; a recurring
// block's content is bound to its series.
nlohmann::json calendar_block_view(const records::CalendarBlock& block, ByteView key);

// A calendar with its opened name ("Untitled" when it has none sealed).
nlohmann::json calendar_view(const records::Calendar& calendar, ByteView key);

}  // namespace korvella::core::view
