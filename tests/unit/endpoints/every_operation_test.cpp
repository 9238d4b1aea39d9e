/*
 * Compares a handwritten list of operations and methods with the rows that the area test files
 * register. The rows arrive through static initializers in those files, so they are in place
 * before the test runs, provided the files are linked into the same binary. The test groups the
 * methods of all rows by operation name and checks both directions: each listed operation has a
 * row with its method, apart from those tested elsewhere, and each row belongs to a listed
 * operation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "support/endpoint_harness.hpp"

// The service's resource API as a list kept apart from the operations'
// declarations: every endpoint with its method. Each must have a row in one of
// the area tables, which send it and compare what goes on the wire; a row
// whose name is not an endpoint is a typo that would hide a missing one.

namespace korvella::endpoints {
namespace {

// Both views point at string literals, which live for the whole program, so the table can be
// constexpr and own nothing.
struct Expected {
  std::string_view name;
  std::string_view method;
};

// The method is written out because the name doesn't settle it: update_task is a PUT,
// update_calendar_block a PATCH and update_grant_role a POST, while revoke_agent is a POST and
// revoke_agent_token a DELETE. Take the method from the endpoint's contract, not from a
// neighbouring entry. A new operation needs an entry here, a row in its area's table and a higher
// count in the test below.
constexpr Expected k_operations[] = {
    {"get_task", "GET"},
    {"get_task_rekey_route", "GET"},
    {"list_task_relations", "GET"},
    {"list_subtasks", "GET"},
    {"create_task", "POST"},
    {"update_task", "PUT"},
    {"rekey_task", "POST"},
    {"rekey_tasks_batch", "POST"},
    {"move_task", "POST"},
    {"update_task_metadata", "POST"},
    {"move_task_with_crypto", "POST"},
    {"create_task_relation", "POST"},
    {"delete_task_relation", "DELETE"},
    {"complete_task", "POST"},
    {"reopen_task", "POST"},
    {"cancel_task", "POST"},
    {"skip_task", "POST"},
    {"pause_task", "POST"},
    {"resume_task", "POST"},
    {"reorder_subtasks", "POST"},
    {"delete_task", "DELETE"},
    {"create_task_attachment", "POST"},
    {"upload_task_attachment", "POST"},
    {"get_attachment_download_url", "GET"},
    {"get_attachment_content", "GET"},
    {"download_from_storage", "GET"},
    {"delete_task_attachment", "DELETE"},
    {"list_task_comments", "GET"},
    {"create_task_comment", "POST"},
    {"update_task_comment", "PUT"},
    {"delete_task_comment", "DELETE"},
    {"list_projects", "GET"},
    {"create_project", "POST"},
    {"update_project", "PUT"},
    {"delete_project", "DELETE"},
    {"reorder_projects", "POST"},
    {"get_project_sections", "GET"},
    {"replace_project_sections", "PUT"},
    {"get_project_workflow", "GET"},
    {"replace_workflow_states", "PUT"},
    {"list_labels", "GET"},
    {"create_label", "POST"},
    {"update_label", "PUT"},
    {"delete_label", "DELETE"},
    {"merge_label", "POST"},
    {"list_project_labels", "GET"},
    {"list_project_labels_with_history", "GET"},
    {"set_task_labels", "PUT"},
    {"list_habits", "GET"},
    {"create_habit", "POST"},
    {"update_habit", "PUT"},
    {"archive_habit", "POST"},
    {"unarchive_habit", "POST"},
    {"delete_habit", "DELETE"},
    {"list_habit_categories", "GET"},
    {"create_habit_category", "POST"},
    {"update_habit_category", "PUT"},
    {"archive_habit_category", "POST"},
    {"unarchive_habit_category", "POST"},
    {"put_habit_check_in", "PUT"},
    {"delete_habit_check_in", "DELETE"},
    {"list_calendar_blocks", "GET"},
    {"create_calendar_block", "POST"},
    {"update_calendar_block", "PATCH"},
    {"delete_calendar_block", "DELETE"},
    {"list_calendars", "GET"},
    {"create_calendar", "POST"},
    {"update_calendar", "PUT"},
    {"reseal_calendar", "POST"},
    {"archive_calendar", "POST"},
    {"unarchive_calendar", "POST"},
    {"delete_calendar", "DELETE"},
    {"list_agents", "GET"},
    {"create_agent", "POST"},
    {"reseal_agent", "POST"},
    {"revoke_agent", "POST"},
    {"delete_agent", "DELETE"},
    {"seal_agent_dek", "POST"},
    {"clear_agent_dek", "DELETE"},
    {"issue_agent_token", "POST"},
    {"list_agent_tokens", "GET"},
    {"revoke_agent_token", "DELETE"},
    {"get_account_plan", "GET"},
    {"get_account_profile", "GET"},
    {"set_account_display_name", "PUT"},
    {"set_inbound_share_policy", "PUT"},
    {"delete_account", "DELETE"},
    {"get_planning_summary", "GET"},
    {"list_sync_changes", "GET"},
    {"list_share_grants", "GET"},
    {"get_sealed_grant", "GET"},
    {"create_task_grant", "POST"},
    {"create_project_grant", "POST"},
    {"create_calendar_grant", "POST"},
    {"update_grant_role", "POST"},
    {"accept_share_grant", "POST"},
    {"delete_share_grant", "DELETE"},
    {"block_grant_sender", "POST"},
    {"list_share_blocks", "GET"},
    {"delete_share_block", "DELETE"},
    {"list_resource_members", "GET"},
    {"get_my_sharing_key", "GET"},
    {"lookup_sharing_key", "GET"},
    {"publish_sharing_key", "PUT"},
    {"put_key_material", "PUT"},
    {"get_resource_key", "GET"},
    {"list_resource_key_epochs", "GET"},
    {"get_epoch_keyring", "GET"},
    {"put_task_key", "PUT"},
    {"put_project_key", "PUT"},
    {"advance_resource_epoch", "POST"},
    {"fetch_read_materials", "POST"},
    {"list_resource_key_wraps", "GET"},
    {"put_resource_wraps", "PUT"},
    {"list_series_blobs", "GET"},
    {"put_series_blob", "PUT"},
    {"rekey_project", "POST"},
    {"get_project_leaf_plan", "GET"},
    {"rotate_project_leaf", "POST"},
    {"create_share_link", "POST"},
    {"list_share_links", "GET"},
    {"delete_share_link", "DELETE"},
    {"create_share_invite", "POST"},
    {"claim_share_invite", "POST"},
    {"list_claimed_share_invites", "GET"},
    {"seal_share_invite", "POST"},
    {"list_organizations", "GET"},
    {"get_organization", "GET"},
    {"create_organization", "POST"},
    {"rename_organization", "PUT"},
    {"set_organization_avatar", "PUT"},
    {"delete_organization", "DELETE"},
    {"leave_organization", "DELETE"},
    {"list_org_members", "GET"},
    {"search_org_directory", "GET"},
    {"add_org_member", "POST"},
    {"change_org_member_role", "PUT"},
    {"remove_org_member", "DELETE"},
    {"list_org_key_grants", "GET"},
    {"rotate_org_key", "POST"},
    {"finalize_org_key_rotation", "POST"},
    {"list_org_resource_keys", "GET"},
    {"put_org_resource_keys", "PUT"},
    {"create_org_invite", "POST"},
    {"list_org_invites", "GET"},
    {"claim_org_invite", "POST"},
    {"list_claimed_org_invites", "GET"},
    {"seal_org_invite", "POST"},
    {"revoke_org_invite", "DELETE"},
    {"get_org_plan", "GET"},
    {"change_org_seats", "POST"},
    {"create_org_billing_checkout", "POST"},
    {"create_org_billing_portal", "POST"},
    {"downgrade_org_billing", "POST"},
    {"resume_org_billing", "POST"},
    {"list_org_labels", "GET"},
    {"create_org_label", "POST"},
    {"update_org_label", "PUT"},
    {"delete_org_label", "DELETE"},
};

// Multipart and storage transfers cannot be compared as body bytes or do not
// carry the bearer token; their own tests send them.
const std::set<std::string_view> k_tested_apart = {"upload_task_attachment", "download_from_storage"};

// "set_account_display_name cleared" is a second row for the same operation.
std::string_view operation_of(std::string_view row_name) { return row_name.substr(0, row_name.find(' ')); }

// The first loop catches an operation that no row sends or that is sent with another method; the
// second catches a row whose name is misspelt. Either alone would leave a gap, since a misspelt
// row could pass unnoticed beside a correct one.
TEST(EveryOperation, HasARowWithItsMethod) {
  // Keep this in a named variable for the whole test: the map's keys are views into the row names,
  // and would dangle if the rows were destroyed first.
  const auto rows = testing::registered_rows();
  std::map<std::string_view, std::set<std::string>> methods;
  // Iterating by reference matters for the same keys, as a view into a loop copy would die with
  // each round. Using a set folds several rows of one operation together: two PUT rows leave just
  // {"PUT"}, while a PUT and a POST row leave two entries and fail the comparison below.
  for (const auto& row : rows) methods[operation_of(row.name)].insert(row.method);

  // A fixed count notices an entry dropped from the list by accident, which the loops could miss
  // if its row went too. It includes the operations tested apart and must change with every entry
  // added or removed.
  EXPECT_EQ(std::size(k_operations), 159u);
  for (const Expected& op : k_operations) {
    // The skip covers only the search for a row. These names remain in the list, so they still
    // count towards the total and would be accepted as known in the second loop.
    if (k_tested_apart.contains(op.name)) continue;
    const auto found = methods.find(op.name);
    // ASSERT ends the test at the first operation without a row, because the next line
    // dereferences the iterator. A wrong method is only an EXPECT, so all of those are reported in
    // one run.
    ASSERT_NE(found, methods.end()) << "no row sends " << op.name;
    // Comparing whole sets demands that every row of the operation uses the listed method, not
    // merely that one of them does.
    EXPECT_EQ(found->second, std::set<std::string>{std::string(op.method)}) << op.name;
  }
  for (const auto& [name, unused] : methods) {
    // A linear search is enough for a list of this size and needs no second index that would have
    // to be kept in step.
    const bool known = std::any_of(std::begin(k_operations), std::end(k_operations),
                                   [&](const Expected& op) { return op.name == name; });
    EXPECT_TRUE(known) << "a row names no endpoint: " << name;
  }
}

}  // namespace
}  // namespace korvella::endpoints
