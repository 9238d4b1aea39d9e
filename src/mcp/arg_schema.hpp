#pragma once

#include <nlohmann/json.hpp>

#include "json/record.hpp"

// The JSON Schema (draft 2020-12) of a tool's argument record, derived from the
// same field table its reader uses, so the two never disagree.
//
// Per field: "type" from the value (a string, a boolean, an integer with its
// "format" int32 or int64, a number with "format" double, an array with its
// "items"); a field that may be null has the type list [type, "null"]. The
// "description" when the field has one. "default" by presence: a required
// field has none and is listed under "required" in declaration order; an
// optional one has null; a defaulted boolean has false; a defaulted nullable
// field has none. A list of item records refers to "#/$defs/<Name>", and the
// item record's own schema is placed once under "$defs".

namespace korvella::mcp {

// The root schema of a tool that reads the record: its object schema with
// "title" (the record's name), "$schema" and, when it refers to item records,
// "$defs".
nlohmann::json input_schema(const json::RecordTable& table);

// The schema of a tool without arguments: {"properties": {}, "type": "object"}.
nlohmann::json empty_input_schema();

// Built once per record, on first use, and shared by every tool that reads it.
template <json::Record R>
const nlohmann::json& cached_input_schema() {
  static const nlohmann::json schema = input_schema(json::record_table_of<R>());
  return schema;
}

}  // namespace korvella::mcp
