/*
 * Checks the two spellings a resource kind may have in JSON, a plain string or a one-key object
 * whose value is null, and the text each kind maps back to. Failures are compared with their
 * positions through read_text.
 */
#include "records/resource_kind.hpp"

#include <gtest/gtest.h>

#include "support/json_outcome.hpp"

namespace korvella::records {
namespace {

using testing::read_message;
using testing::read_text;

TEST(ResourceKind, Forms) {
  EXPECT_EQ(json::read_json_document<ResourceKind>(R"("Project")").value(), ResourceKind::Project);
  EXPECT_EQ(json::read_json_document<ResourceKind>(R"("T\u0061sk")").value(), ResourceKind::Task);
  EXPECT_EQ(json::read_json_document<ResourceKind>(R"({"Task":null})").value(), ResourceKind::Task);
  struct Case {
    const char* document;
    const char* text;
  };
  // Columns count from 1 and point at the last character consumed or the one that could not be
  // accepted. In `{"Task":true}` the value ends at column 12; in the two-key object the comma at
  // column 13 stands where the closing brace must be.
  const Case cases[] = {
      {R"("project")", "unknown variant `project`, expected `Task` or `Project` at line 1 column 9"},
      {R"("Task ")", "unknown variant `Task `, expected `Task` or `Project` at line 1 column 7"},
      {R"({"Task":true})", "invalid type: boolean `true`, expected unit at line 1 column 12"},
      {R"({"Task":null,"Project":null})", "expected value at line 1 column 13"},
      {R"({})", "expected value at line 1 column 2"},
      {R"(1)", "expected value at line 1 column 1"},
      {R"(null)", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<ResourceKind>(c.document), c.text) << c.document;
  EXPECT_EQ(resource_kind_text(ResourceKind::Task), "Task");
  EXPECT_EQ(resource_kind_text(ResourceKind::Project), "Project");
  // Reading straight from a Reader must skip the leading space itself.
  json::Reader reader(R"( "Project" )");
  EXPECT_EQ(deserialize_resource_kind(reader).value(), ResourceKind::Project);
}

}  // namespace
}  // namespace korvella::records
