/*
 * Turns a record's field table into a JSON Schema by recursion: record_schema goes through the
 * fields, property_schema adds description and default to what value_schema builds for the type,
 * and lists and maps recurse into their element type. A nested record becomes a reference, and its
 * definition collects in a Definitions map passed by reference through the whole walk.
 * input_schema owns that map and moves it under "$defs" at the end.
 */
#include "mcp/arg_schema.hpp"

#include <map>
#include <string>

#include "json/enum_table.hpp"

namespace korvella::mcp {
namespace {

constexpr std::string_view k_meta_schema = "https://json-schema.org/draft/2020-12/schema";

// The definitions one root schema gathers, by record name.
using Definitions = std::map<std::string, nlohmann::json, std::less<>>;

nlohmann::json record_schema(const json::RecordTable& table, Definitions& defs);

// "int32" for i32, "uint64" for u64 and usize, ...
std::string integer_format(std::string_view expected) {
  if (expected == "usize") return "uint";
  // The text after the first letter is the width: "i32" gives "int" and "32". What does not start
  // with i counts as unsigned, and an empty text would make substr throw.
  if (expected.starts_with('i')) return "int" + std::string(expected.substr(1));
  return "uint" + std::string(expected.substr(1));
}

nlohmann::json reference_to(const json::RecordTable& table, Definitions& defs) {
  const std::string name(table.name);
  if (!defs.contains(name)) {
    defs[name] = nullptr;  // taken, so a record that contains itself stops here
    // For a record A with a field of type A, the inner call returns only the reference; the null
    // is replaced once the outer call has the full definition.
    nlohmann::json definition = record_schema(table, defs);
    defs[name] = std::move(definition);
  }
  return {{"$ref", "#/$defs/" + name}};
}

void set_type(nlohmann::json& schema, std::string_view type, bool nullable) {
  schema["type"] = nullable ? nlohmann::json::array({type, "null"}) : nlohmann::json(type);
}

nlohmann::json value_schema(const json::TypeInfo& type, Definitions& defs) {
  nlohmann::json schema = nlohmann::json::object();
  switch (type.kind) {
    case json::ValueKind::string:
      set_type(schema, "string", type.nullable);
      break;
    case json::ValueKind::boolean:
      set_type(schema, "boolean", type.nullable);
      break;
    case json::ValueKind::integer:
      set_type(schema, "integer", type.nullable);
      schema["format"] = integer_format(type.expected);
      break;
    case json::ValueKind::number:
      set_type(schema, "number", type.nullable);
      schema["format"] = "double";
      break;
    case json::ValueKind::list:
      set_type(schema, "array", type.nullable);
      schema["items"] = value_schema(*type.element, defs);
      break;
    case json::ValueKind::map:
      set_type(schema, "object", type.nullable);
      schema["additionalProperties"] = value_schema(*type.element, defs);
      break;
    case json::ValueKind::record:
      schema = reference_to(type.record(), defs);
      // A bare reference carries no type list to add "null" to, so the choice is written out as
      // anyOf of the reference and the null type.
      if (type.nullable) schema = {{"anyOf", {std::move(schema), {{"type", "null"}}}}};
      break;
    case json::ValueKind::enumeration: {
      set_type(schema, "string", type.nullable);
      nlohmann::json names = nlohmann::json::array();
      for (const json::EnumVariant& v : type.enumeration().variants) names.push_back(v.text);
      // A value must satisfy both the type list and the enum, so null has to be among the names
      // too.
      if (type.nullable) names.push_back(nullptr);
      schema["enum"] = std::move(names);
      break;
    }
    case json::ValueKind::any:
      break;  // any value
  }
  return schema;
}

nlohmann::json property_schema(const json::FieldSpec& field, Definitions& defs) {
  nlohmann::json schema = value_schema(*field.type, defs);
  if (!field.description.empty()) schema["description"] = field.description;
  switch (field.presence) {
    case json::Presence::required:
      break;
    case json::Presence::optional:
      schema["default"] = nullptr;
      break;
    case json::Presence::defaulted:
      if (field.type->kind == json::ValueKind::boolean && !field.type->nullable) schema["default"] = false;
      break;
  }
  return schema;
}

nlohmann::json record_schema(const json::RecordTable& table, Definitions& defs) {
  nlohmann::json schema = {{"type", "object"}};
  for (const json::FieldSpec& field : table.fields) {
    schema["properties"][std::string(field.key)] = property_schema(field, defs);
    // The first push_back turns the absent entry into an array, so a record without required
    // fields has no "required" at all.
    if (field.presence == json::Presence::required) schema["required"].push_back(field.key);
  }
  if (!table.description.empty()) schema["description"] = table.description;
  return schema;
}

}  // namespace

nlohmann::json input_schema(const json::RecordTable& table) {
  Definitions defs;
  // The root itself is not entered in defs, so a root that contains itself is also defined once
  // under "$defs".
  nlohmann::json schema = record_schema(table, defs);
  schema["title"] = table.name;
  schema["$schema"] = k_meta_schema;
  for (auto& [name, definition] : defs) schema["$defs"][name] = std::move(definition);
  return schema;
}

nlohmann::json empty_input_schema() {
  return {{"properties", nlohmann::json::object()}, {"type", "object"}};
}

}  // namespace korvella::mcp
