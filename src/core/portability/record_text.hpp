#pragma once

#include <string>

#include "json/codec.hpp"

// A JSON value the program keeps opaque (a record of a ciphertext export),
// read and written at once: the text nlohmann's dump(2) gives for the value
// read as nlohmann::json (keys in byte order), without building the value. A long export reads tens of
// thousands of such records; a tree of each cost more than all the rest.
namespace korvella::core::portability {

struct RecordText {
  std::string text;  // pretty JSON at depth 0
  std::string id;    // the object's "id" when it is a text (the last, as nlohmann keeps it), else empty
};

}  // namespace korvella::core::portability

namespace korvella::json {

// Reads as Codec<nlohmann::json> reads, with its checks and messages: any
// value, objects keeping the last of repeated keys, nesting counted.
template <>
struct Codec<core::portability::RecordText> {
  static constexpr TypeInfo type_info{.kind = ValueKind::any, .expected = "any value"};
  static bool read(Reader& reader, core::portability::RecordText& out);
};

}  // namespace korvella::json
