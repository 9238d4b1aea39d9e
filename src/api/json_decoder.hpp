#pragma once

#include <string_view>

#include "api/decoder.hpp"
#include "api/error_mapping.hpp"
#include "json/record.hpp"

namespace korvella::api {

// The decoder of any type the JSON reader can read (a record, a list of records):
// a failure carries the reader's message with its line and column.
template <class T>
Decoder<T> json_decoder() {
  return [](std::string_view text) -> Result<T> {
    auto value = json::read_json_document<T>(text);
    if (!value) return std::unexpected(json_error_from_codec(value.error().text()));
    return std::move(*value);
  };
}

}  // namespace korvella::api
