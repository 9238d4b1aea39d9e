/*
 * Works out what this account can still finish for a user id the member list does not hold, and
 * words the result. plan_no_member_removal reads which projects the caller owns and which grants
 * it gave that person; its NoMember then feeds either the dry-run JSON or the lines shown before
 * the question. Nothing is deleted or re-keyed here. Once a removal's report exists,
 * report_no_member rewrites it in place and no_member_done_line turns it into one sentence. Both
 * take the re-keying results from the report's "rotation" object.
 */
#include "core/organizations/no_member_removal.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/organizations/org_reads.hpp"
#include "core/organizations/removal_leftovers.hpp"
#include "core/sharing/org_door_writer.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

// Only a project's owner is served its own key copies; a project that opens
// here through the organization's door is no sign of owning it.
Result<std::vector<std::string>> owned_projects(session::Session& session,
                                                std::span<const std::string> projects) {
  session::TokenSessionOf tokens(session);
  std::vector<std::string> owned;
  for (const auto& project_id : projects) {
    // One request goes out per project, in the order given. The first failure ends the whole read,
    // so a partial list is not taken for everything the account owns.
    TRY_ASSIGN(const auto copies, endpoints::list_resource_key_epochs(tokens, project_id, "Project"));
    if (!copies.epochs.empty()) owned.push_back(project_id);
  }
  return owned;
}

// Whether this account can re-key the organization's projects: the service
// takes a project's new organization door from an admin only, and the key a
// demoted admin still opens does not make them one.
bool acts_as_admin(const std::optional<std::string>& me, std::span<const records::OrganizationMember> members,
                   bool key_held) {
  // An unknown caller or an unopened organization key settles the answer before the members are
  // looked at. Below, the id must match exactly while the role ignores ASCII case, so "Admin" and
  // "admin" both pass.
  if (!key_held || !me) return false;
  return std::ranges::any_of(members, [&](const auto& member) {
    return member.member_user_id == *me && ascii_lowercase(member.role) == "admin";
  });
}

// Builds the refusal that names the command an admin has to run first. `owned` is expected to hold
// at least one id: one gives "project", two or more give "projects", and the ids are listed in
// brackets.
CliError promotion_first(const std::optional<std::string>& me, std::string_view org_id,
                         std::string_view user_id, std::span<const std::string> owned) {
  const std::string promote = sharing::admin_role_command(org_id, me);
  return CliError::refused(fmt::format(
      "{} is no member of organization {}; finishing their removal re-keys the organization's {} this "
      "account owns ({}), which needs the organization key, and only admins hold it: an admin must first "
      "make this account one, with {}, and then this command run again finishes the removal",
      user_id, org_id, owned.size() == 1 ? "project" : "projects", fmt::join(owned, ", "), promote));
}

}  // namespace

Result<std::optional<NoMember>> plan_no_member_removal(session::Session& session, std::string_view org_id,
                                                       std::string_view user_id,
                                                       std::span<const std::string> projects,
                                                       std::span<const records::OrganizationMember> members,
                                                       bool key_held) {
  // The member list is already in hand, so a current member is answered with the empty optional
  // before any request is sent.
  if (std::ranges::any_of(members, [&](const auto& member) { return member.member_user_id == user_id; }))
    return std::optional<NoMember>();
  NoMember no_member;
  TRY_ASSIGN(no_member.projects, owned_projects(session, projects));
  // The admin check applies only when there is a project to re-key. An account that owns none
  // passes on to the grant listing whatever its role, and one that is refused never reaches that
  // listing.
  if (no_member.finishes()) {
    const auto me = caller_user_id(session);
    if (!acts_as_admin(me, members, key_held))
      return std::unexpected(promotion_first(me, org_id, user_id, no_member.projects));
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, endpoints::list_share_grants(tokens));
  // The loop works on pointers to grants picked out of `list`, which therefore has to outlive it;
  // only the two ids are kept in the plan.
  for (const records::ShareGrant* grant : member_project_grants(list.grants, projects, user_id))
    no_member.grants.push_back({grant->id, grant->resource_id});
  return std::optional(std::move(no_member));
}

nlohmann::json no_member_preview(const NoMember& no_member, std::string_view org_id,
                                 std::string_view user_id) {
  // Started as an explicit array so that a plan without grants prints [] and not null, which is
  // what a default-constructed JSON value would give.
  nlohmann::json grants = nlohmann::json::array();
  for (const auto& grant : no_member.grants)
    grants.push_back({{"grantId", grant.grant_id}, {"projectId", grant.project_id}});
  const std::string note =
      no_member.finishes()
          ? fmt::format(
                "{} is no member of organization {}: this deletes the grants to them named here and "
                "re-keys each project named here to the grants still live, since they may have copied "
                "its key while they were a member",
                user_id, org_id)
          : fmt::format(
                "{} is no member of organization {}, and this account owns none of its projects: it "
                "has nothing of theirs to finish, and the service answers the removal",
                user_id, org_id);
  return {{"isMember", false},
          {"grantsToDelete", std::move(grants)},
          {"projectsToRekey", no_member.projects},
          {"note", note}};
}

// Ids pass through printable_text here because these lines are shown to a person, while the JSON
// preview carries the same ids unchanged.
std::vector<std::string> no_member_lines(const NoMember& no_member, std::string_view org_id,
                                         std::string_view user_id) {
  if (!no_member.finishes()) {
    return {fmt::format("{} is no member of organization {}, and this account owns none of its projects.",
                        printable_text(user_id), printable_text(org_id))};
  }
  // A heading comes first, then one line per grant, then one per project: two grants and one
  // project make four lines.
  std::vector<std::string> lines{fmt::format(
      "{} is no member of organization {}; finishing their removal here:", printable_text(user_id),
      printable_text(org_id))};
  for (const auto& grant : no_member.grants)
    lines.push_back(fmt::format("  deletes grant {} on project {}", printable_text(grant.grant_id),
                                printable_text(grant.project_id)));
  for (const auto& project : no_member.projects)
    lines.push_back(fmt::format("  re-keys project {}", printable_text(project)));
  return lines;
}

namespace {

// Each id is made printable before joining, so the ", " between them is added afterwards. An empty
// list would give an empty string, which is why the callers test for that first.
std::string joined_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> shown;
  for (const auto& id : ids) shown.push_back(printable_text(id));
  return fmt::format("{}", fmt::join(shown, ", "));
}

// Returns the word alone, without the number: a count of 1 gives "grant", while 0 or 2 gives
// "grants".
std::string counted_word(std::size_t count, std::string_view word) {
  return fmt::format("{}{}", word, count == 1 ? "" : "s");
}

// The re-keying part of the line: the projects moved to a new key, and those
// that were not, or may not have been (an advance whose answer never came),
// whose rows say why.
std::string no_member_rekeys(const nlohmann::json& rotation) {
  // A missing "ran" counts as false, and so does a value of another type, since only the JSON
  // boolean true compares equal to true.
  if (rotation.value("ran", nlohmann::json(false)) != true)
    return fmt::format("nothing was re-keyed ({})", rotation.value("reason", ""));
  std::vector<std::string> rekeyed;
  std::vector<std::string> not_rekeyed;
  // Only an exact true puts a row among the re-keyed. False, null and an absent "rotated" all go
  // to the other list, so rows of true, false and null read as one project re-keyed and two not
  // finished.
  for (const auto& row : rotation.value("projects", nlohmann::json::array()))
    (row.value("rotated", nlohmann::json()) == true ? rekeyed : not_rekeyed)
        .push_back(row.value("projectId", ""));
  std::vector<std::string> parts;
  if (!rekeyed.empty()) {
    parts.push_back(fmt::format(
        "re-keyed {} {} to the grants still live, since a former member may have copied their keys",
        counted_word(rekeyed.size(), "project"), joined_ids(rekeyed)));
  }
  if (!not_rekeyed.empty()) {
    parts.push_back(fmt::format("did not finish re-keying {} {} ({} why)",
                                counted_word(not_rekeyed.size(), "project"), joined_ids(not_rekeyed),
                                not_rekeyed.size() == 1 ? "its row says" : "their rows say"));
  }
  // Reached when the re-keying ran but reported no rows.
  if (parts.empty()) return "the organization has no project to re-key";
  return fmt::format("{}", fmt::join(parts, "; "));
}

// The grants part of the line: what was deleted, and what could not be.
std::string no_member_grants(const nlohmann::json& report) {
  const auto deleted = report.value("deletedGrants", std::vector<std::string>());
  std::vector<std::string> failed;
  bool unlisted = false;
  // An error row with a "grantId" is one deletion that failed. A row without it means the grants
  // could not be listed at all, and a flag is enough for that because the sentence says it once.
  for (const auto& error : report.value("grantDeleteErrors", nlohmann::json::array())) {
    if (error.contains("grantId")) {
      failed.push_back(error.value("grantId", ""));
    } else {
      unlisted = true;
    }
  }
  std::vector<std::string> parts;
  // With g1 and g2 deleted and g3 failed, the text becomes: deleted this account's grants g1, g2
  // to them; could not delete grant g3, followed by where the reason is found.
  if (!deleted.empty()) {
    parts.push_back(fmt::format("deleted this account's {} {} to them", counted_word(deleted.size(), "grant"),
                                joined_ids(deleted)));
  }
  if (!failed.empty()) {
    parts.push_back(fmt::format("could not delete {} {} (\"grantDeleteErrors\" says why)",
                                counted_word(failed.size(), "grant"), joined_ids(failed)));
  }
  if (unlisted) parts.push_back("could not list this account's grants to them to delete them");
  if (parts.empty()) return "this account held no live grant of theirs on the organization's projects";
  return fmt::format("{}", fmt::join(parts, "; "));
}

}  // namespace

void report_no_member(nlohmann::json& report, std::string_view user_id) {
  // at() throws when "rotation" is absent, so the caller must have stored it by now. The reference
  // points into `report`, and so `finished` is worked out before any key is erased or set.
  const nlohmann::json& rotation = report.at("rotation");
  // All three conditions must hold: the re-keying ran, no grant error was recorded, and
  // unfinished_removal finds nothing left in the rows. A single failed grant deletion makes this
  // false even if every project was re-keyed.
  const bool finished = rotation.value("ran", nlohmann::json(false)) == true &&
                        !report.contains("grantDeleteErrors") &&
                        !unfinished_removal(rotation.value("projects", nlohmann::json()), user_id);
  // Erasing a key that is not there does nothing, so reports with and without it take the same
  // path.
  report.erase("alreadyRemoved");
  report["removed"] = false;
  report["isMember"] = false;
  report["finished"] = finished;
}

// Says what happened to the grants first and to the keys second. A report without "rotation" is
// read as an empty object, which comes out as nothing having been re-keyed.
std::string no_member_done_line(const nlohmann::json& report) {
  return fmt::format(
      "korvella: {} is no member of organization {} (a former member, or a mistyped id): nobody was "
      "removed; {}; {}",
      printable_text(report.value("memberUserId", "")), printable_text(report.value("orgId", "")),
      no_member_grants(report), no_member_rekeys(report.value("rotation", nlohmann::json::object())));
}

}  // namespace korvella::core::organizations
