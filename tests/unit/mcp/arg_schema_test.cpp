/*
 * Checks the JSON Schema that input_schema derives from a record table, and the fixed schema for a
 * tool that takes no arguments. The first test compares parsed documents, where key order does not
 * count; the other two compare the dumped text, where it does.
 */
#include "mcp/arg_schema.hpp"

#include <gtest/gtest.h>

#include "mcp/probe_args.hpp"

namespace korvella::mcp {
namespace {

// A field that may be null gets a type pair such as ["integer","null"], mostly with a null
// default; replace has the pair but no default, and is_default has a plain type with default
// false. Nested records are referenced through $defs, where ItemArg appears once although items
// and replace both use it. Unlike the root, those definitions carry no title.
TEST(ArgSchema, EveryValueAndPresenceWordHasItsPropertyForm) {
  const nlohmann::json schema = input_schema(json::record_table_of<test_args::ProbeArgs>());
  const nlohmann::json expected = nlohmann::json::parse(R"({
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "title": "ProbeArgs",
    "description": "Arguments for the probe.",
    "type": "object",
    "properties": {
      "id": {"type": "string", "description": "The id."},
      "confirm": {"type": ["boolean", "null"], "default": null,
                  "description": "Apply the change (default false \u2192 dry-run preview)."},
      "count": {"type": ["integer", "null"], "format": "int32", "default": null, "description": "A count."},
      "since": {"type": ["integer", "null"], "format": "int64", "default": null},
      "value": {"type": ["number", "null"], "format": "double", "default": null, "description": "A value."},
      "names": {"type": ["array", "null"], "items": {"type": "string"}, "default": null, "description": "Names."},
      "items": {"type": ["array", "null"], "items": {"$ref": "#/$defs/ItemArg"}, "default": null,
                "description": "Items."},
      "states": {"type": "array", "items": {"$ref": "#/$defs/StateArg"}, "description": "States."},
      "minutes": {"type": ["array", "null"], "items": {"type": "integer", "format": "int32"}, "default": null,
                  "description": "Minutes."},
      "replace": {"type": ["array", "null"], "items": {"$ref": "#/$defs/ItemArg"},
                  "description": "Replacement items."}
    },
    "required": ["id", "states"],
    "$defs": {
      "ItemArg": {"description": "One item.", "type": "object",
                  "properties": {"id": {"type": ["string", "null"], "default": null, "description": "Keep this item."},
                                 "text": {"type": "string", "description": "The item's text."}},
                  "required": ["text"]},
      "StateArg": {"description": "One state.", "type": "object",
                   "properties": {"label": {"type": "string", "description": "The label."},
                                  "is_default": {"type": "boolean", "default": false,
                                                 "description": "The default state."}},
                   "required": ["label"]}
    }
  })");
  // A mismatch prints the schema indented by two spaces, which is easier to compare with the
  // expected text above.
  EXPECT_EQ(schema, expected) << schema.dump(2);
}

// nlohmann::json keeps object keys sorted, so the text is stable whatever order the schema is
// built in. As the root, ItemArg gains the $schema and title it lacks as a definition, and $defs
// is left out because it refers to no other record.
TEST(ArgSchema, WrittenWithEveryObjectsKeysInByteOrder) {
  const std::string written = input_schema(json::record_table_of<test_args::ItemArg>()).dump();
  EXPECT_EQ(written,
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","description":"One item.",)"
            R"("properties":{"id":{"default":null,"description":"Keep this item.","type":["string","null"]},)"
            R"("text":{"description":"The item's text.","type":"string"}},"required":["text"],)"
            R"("title":"ItemArg","type":"object"})");
}

// The properties object is present though empty, and there is neither a $schema nor a title.
TEST(ArgSchema, AToolWithoutArgumentsAdvertisesTheBareObject) {
  EXPECT_EQ(empty_input_schema().dump(), R"({"properties":{},"type":"object"})");
}

}  // namespace
}  // namespace korvella::mcp
