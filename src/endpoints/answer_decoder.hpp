#pragma once

#include <string_view>
#include <utility>

#include "api/decoder.hpp"
#include "json/record.hpp"

namespace korvella::endpoints {

// The reader of answer type T (a record, or a list of records for a JSON array
// answer), by the record's declaration.
template <class T>
api::Decoder<T> record_decoder() {
  return [](std::string_view text) -> Result<T> {
    auto record = json::read_json_document<T>(text);
    if (!record) return std::unexpected(json::to_cli_error(record.error()));
    return std::move(*record);
  };
}

}  // namespace korvella::endpoints
