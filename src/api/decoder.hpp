#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"

namespace korvella::api {

// Turns the JSON text of an answer body into a record. A failure is
// `CliError::Json` with the reader's own message (line and column included).
template <class T>
using Decoder = std::function<Result<T>(std::string_view json_text)>;

// The same for a body that is a JSON array of records.
template <class T>
using ListDecoder = Decoder<std::vector<T>>;

}  // namespace korvella::api
