/*
 * Checks the argument records of the sharing tools from two sides that have to agree: what the
 * reader accepts, and what the published input schema calls required. The first test parses
 * argument text, reads it into a record and compares the reader's message with the expected one.
 * The second builds a schema from each record's table and compares its required list, descriptions
 * and defaults. The same twelve records appear in both tables, which are kept by hand, so a new or
 * changed record has to be entered in both.
 */
#include "mcp/tools/sharing_args.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mcp/arg_schema.hpp"

namespace korvella::mcp::tools {
namespace {

// "ok", or the reader's message, for an arguments object written as text.
template <json::Record R>
std::string read_fault(std::string_view arguments) {
  // Text that is not JSON throws here and ends the test, so a row can only describe faults in
  // well-formed JSON.
  const nlohmann::json object = nlohmann::json::parse(arguments);
  auto read = read_tool_args<R>(&object);
  return read ? "ok" : read.error();
}

// A wrong value and an absent key give different messages. For a required field, null is a wrong
// type and not an absence, so a null role is reported as null where a string was expected, while
// an absent role is reported as missing.
TEST(SharingArgs, ReaderNamesTheFirstFaultOfEachRecord) {
  struct Case {
    // One std::function type lets instantiations of read_fault for different records stand in the
    // same table.
    std::function<std::string(std::string_view)> read;
    std::string arguments;
    std::string fault;
  };
  // The reader checks presence and type, not meaning: a role of "nobody", an empty email and a
  // max_views of -1 all pass. Unknown keys are ignored, so memberEmail passes where the email is
  // optional, but grantId leaves grant_id missing. For max_views, 2147483647 is the largest i32;
  // one more is an invalid value, while 10.0 is an invalid type although it is a whole number.
  const Case cases[] = {
      // Several required keys missing: the first in declaration order is named.
      {read_fault<CreateTaskShareInviteArgs>, "{}", "missing field `task_id`"},
      {read_fault<CreateTaskShareInviteArgs>, R"({"task_id":"t"})", "missing field `invitee_email`"},
      {read_fault<CreateTaskShareInviteArgs>, R"({"task_id":"t","invitee_email":"e"})", "missing field `role`"},
      {read_fault<ResourceMembersArgs>, "{}", "missing field `resource_kind`"},
      {read_fault<ResourceMembersArgs>, R"({"resource_kind":"folder"})", "missing field `resource_id`"},
      {read_fault<ListTaskShareLinksArgs>, "{}", "missing field `task_id`"},
      // The grantee is optional in the record for tasks and projects, the role is not.
      {read_fault<ShareTaskArgs>, R"({"task_id":"t","role":"viewer"})", "ok"},
      {read_fault<ShareTaskArgs>, R"({"task_id":"t"})", "missing field `role`"},
      {read_fault<ShareTaskArgs>, R"({"task_id":"t","memberEmail":"b@x","role":"viewer"})", "ok"},
      {read_fault<ShareTaskArgs>, R"({"task_id":"t","role":"owner","member_email":"a","member_agent_id":"b"})", "ok"},
      {read_fault<ShareProjectArgs>, R"({"project_id":"p","role":"editor"})", "ok"},
      {read_fault<ShareProjectArgs>, R"({"project_id":"p","member_email":"b@x"})", "missing field `role`"},
      {read_fault<ShareProjectArgs>, R"({"task_id":"t","role":"viewer"})", "missing field `project_id`"},
      // ... while a calendar share needs the email.
      {read_fault<ShareCalendarArgs>, R"({"calendar_id":"c"})", "missing field `member_email`"},
      {read_fault<ShareCalendarArgs>, R"({"calendar_id":"c","member_email":"","confirm":null})", "ok"},
      {read_fault<ChangeShareRoleArgs>, R"({"grant_id":"g","role":5})", "invalid type: integer `5`, expected a string"},
      {read_fault<ChangeShareRoleArgs>, R"({"grant_id":"g","role":null})", "invalid type: null, expected a string"},
      {read_fault<ChangeShareRoleArgs>, R"({"grant_id":"g","role":"nobody"})", "ok"},
      {read_fault<GrantActionArgs>, R"({"grant_id":"g","confirm":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {read_fault<GrantActionArgs>, R"({"grantId":"g","confirm":true})", "missing field `grant_id`"},
      {read_fault<UnblockShareSenderArgs>, R"({"grant_id":"g"})", "missing field `block_id`"},
      {read_fault<CreateTaskShareLinkArgs>, R"({"task_id":"t","max_views":-1})", "ok"},
      {read_fault<CreateTaskShareLinkArgs>, R"({"task_id":"t","max_views":2147483647,"origin":null})", "ok"},
      {read_fault<CreateTaskShareLinkArgs>, R"({"task_id":"t","max_views":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {read_fault<CreateTaskShareLinkArgs>, R"({"task_id":"t","max_views":-2147483649})",
       "invalid value: integer `-2147483649`, expected i32"},
      {read_fault<CreateTaskShareLinkArgs>, R"({"task_id":"t","max_views":10.0})",
       "invalid type: floating point `10.0`, expected i32"},
      {read_fault<CreateTaskShareLinkArgs>, R"({"task_id":"t","max_views":null,"expires_at":7})",
       "invalid type: integer `7`, expected a string"},
      {read_fault<RevokeTaskShareLinkArgs>, R"({"id":"l"})", "missing field `link_id`"},
      {read_fault<SealClaimedShareInviteArgs>, R"({"invite_id":1})", "invalid type: integer `1`, expected a string"},
  };
  // The arguments are printed with a mismatch because the rows share this one line, and EXPECT
  // lets the remaining rows run.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.arguments), c.fault) << c.arguments;
}

TEST(SharingArgs, SchemasRequireWhatTheReadersRequire) {
  struct Case {
    const json::RecordTable& table;
    // Compared as a vector, so the order counts as well as the names: the schema must list the
    // keys as written here.
    std::vector<std::string> required;
  };
  using json::record_table_of;
  const Case cases[] = {
      {record_table_of<ResourceMembersArgs>(), {"resource_kind", "resource_id"}},
      {record_table_of<ListTaskShareLinksArgs>(), {"task_id"}},
      {record_table_of<ShareTaskArgs>(), {"task_id", "role"}},
      {record_table_of<ShareProjectArgs>(), {"project_id", "role"}},
      {record_table_of<ShareCalendarArgs>(), {"calendar_id", "member_email"}},
      {record_table_of<ChangeShareRoleArgs>(), {"grant_id", "role"}},
      {record_table_of<GrantActionArgs>(), {"grant_id"}},
      {record_table_of<UnblockShareSenderArgs>(), {"block_id"}},
      {record_table_of<CreateTaskShareLinkArgs>(), {"task_id"}},
      {record_table_of<RevokeTaskShareLinkArgs>(), {"link_id"}},
      {record_table_of<CreateTaskShareInviteArgs>(), {"task_id", "invitee_email", "role"}},
      {record_table_of<SealClaimedShareInviteArgs>(), {"invite_id"}},
  };
  for (const Case& c : cases) {
    const nlohmann::json schema = input_schema(c.table);
    // Names the record in any failure below, since a bare key such as task_id occurs in several of
    // them.
    SCOPED_TRACE(std::string(c.table.name));
    EXPECT_EQ(schema.at("required").get<std::vector<std::string>>(), c.required);
    // $defs is where a JSON Schema keeps shared subschemas; these records must come out without
    // any.
    EXPECT_FALSE(schema.contains("$defs"));
    // Every field is described, and every optional one admits null with a null default.
    EXPECT_FALSE(schema.value("description", "").empty());
    for (const auto& [key, field] : schema.at("properties").items()) {
      EXPECT_FALSE(field.value("description", "").empty()) << key;
      const bool required = std::find(c.required.begin(), c.required.end(), key) != c.required.end();
      // Works in both directions: an optional field without a default fails, and so does a
      // required field with one. In CreateTaskShareLinkArgs, max_views must carry a default and
      // task_id must not.
      EXPECT_EQ(field.contains("default"), !required) << key;
      // Only optional fields are looked up, because at() throws for a key that is not there and
      // required fields have no default.
      if (!required) {
        EXPECT_TRUE(field.at("default").is_null()) << key;
      }
    }
  }
}

}  // namespace
}  // namespace korvella::mcp::tools
