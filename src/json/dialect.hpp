#pragma once

namespace korvella::json {

// Two callers read records with slightly different error texts.
//   records:   wire records and content documents.
//   arguments: MCP tool arguments, re-read from an already parsed object. In
//              a record's array form an optional field may run out like a
//              defaulted one, and too many elements report the array's length
//              against "fewer elements in array"; floats in messages are
//              written with a signed exponent from 1e21 up and below 1e-6.
enum class Dialect { records, arguments };

}  // namespace korvella::json
