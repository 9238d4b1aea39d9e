#pragma once

namespace korvella::json {

// Two callers read records with slightly different error texts.
//   records:   wire records and content documents.
//   arguments: MCP tool arguments, re-read from an already parsed object. A
//              record array with too many elements reports its length against
//              "fewer elements in array", and floats in messages are written
//              with a signed exponent beyond 1e21 and below 1e-6.
enum class Dialect { records, arguments };

}  // namespace korvella::json
