#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "api/refresh_and_repeat.hpp"
#include "base/cli_error.hpp"

// Two operations on a path the program itself chose (the export's listings,
// the restore's create paths), for values copied as they are rather than read
// into records. The path is used as given, query included.

namespace korvella::endpoints {

// GET of the path; the answer as a JSON value.
[[nodiscard]] Result<nlohmann::json> get_json_value(api::TokenSession& session, std::string_view path);

// POST of the value to the path; the answer as a JSON value.
[[nodiscard]] Result<nlohmann::json> post_json_value(api::TokenSession& session, std::string_view path,
                                                     const nlohmann::json& value);

}  // namespace korvella::endpoints
