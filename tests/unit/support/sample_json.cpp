/*
 * Turns a type description into JSON text by recursion: scalar kinds give fixed literals, while
 * lists and records call the same function for their element and field types.
 */
#include "support/sample_json.hpp"

#include "json/enum_table.hpp"

namespace korvella::testing {

std::string sample_json(const json::TypeInfo& type) {
  using json::ValueKind;
  switch (type.kind) {
    case ValueKind::string:
      return "\"x\"";
    case ValueKind::boolean:
      return "false";
    case ValueKind::integer:
    case ValueKind::number:
      return "1";
    case ValueKind::list:
      return "[" + sample_json(*type.element) + "]";
    case ValueKind::map:
      return "{}";
    case ValueKind::enumeration:
      return "\"" + std::string(type.enumeration().variants.front().text) + "\"";
    case ValueKind::any:
      return "null";
    case ValueKind::record:
      break;
  }
  std::string out = "{";
  for (const json::FieldSpec& field : type.record().fields) {
    if (field.presence != json::Presence::required) continue;
    // The text starts as "{", so a size above 1 means a field is already there and needs a comma
    // after it.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(field.key) + "\":" + sample_json(*field.type);
  }
  return out + "}";
}

}  // namespace korvella::testing
