/*
 * Finds the live grants made on a task itself and words what a move means for them. The list of
 * live grants is built first, and the other functions work from it: one refuses a move into or out
 * of an organization project, the others report the grants still pending, as text or as JSON.
 * Nothing here calls the service or changes a grant; the commands in the messages are left for the
 * user to run.
 */
#include "core/tasks/move_grants.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace korvella::core::tasks {
namespace {

// "A", "A and B", "A, B and C".
std::string joined_names(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// Revoking first advances the task's key past the grant; the share made
// afterwards hands over every epoch the owner holds, the moved content's too.
std::string pending_way_back(const DirectGrant& grant, std::string_view task_id) {
  return fmt::format(
      "`korvella share revoke {}`, then `korvella share task {} {} --role {}`, gives them every epoch",
      grant.grant_id, task_id, grant.recipient, grant.role);
}

}  // namespace

// The strongest flag wins: a grant that can write is an editor whatever its comment flag says, and
// one with neither flag is a viewer.
std::string grant_role(const records::ShareGrant& grant) {
  if (grant.can_write) return "editor";
  return grant.can_comment ? "commenter" : "viewer";
}

std::vector<DirectGrant> live_direct_grants(std::span<const records::ShareGrant> grants,
                                            std::string_view task_id) {
  std::vector<DirectGrant> found;
  for (const auto& g : grants) {
    // Grants received from others, and grants on another resource such as the task's project, are
    // passed over. The kind is compared without regard to case, the direction exactly.
    if (g.resource_id != task_id || g.direction != "outgoing" || ascii_lowercase(g.resource_kind) != "task")
      continue;
    if (g.status != "accepted" && g.status != "pending") continue;
    DirectGrant grant{g.id, "", "", grant_role(g), g.status == "pending"};
    if (g.member_type == "agent") {
      const std::string agent = g.member_user_id.value_or("?");
      grant.member = "agent " + agent;
      grant.recipient = "--member-agent " + agent;
    } else {
      grant.member = g.member_email.value_or("user " + g.member_user_id.value_or("?"));
      // Without an address the recipient becomes the word EMAIL, for the user to fill in, while
      // the member is still named by user id, or "?" when that is missing too.
      grant.recipient = g.member_email.value_or("EMAIL");
    }
    found.push_back(std::move(grant));
  }
  return found;
}

// Pending and accepted grants refuse the move alike. A move between two projects outside any
// organization passes here even with grants. For grants g1 and g2 the message ends its advice with
// both revoke commands joined by "and", then "move it".
Result<void> refuse_uncarried_members(std::span<const DirectGrant> grants,
                                      const ProjectBoundaryCrossing& crossing, std::string_view task_id) {
  if (grants.empty() || !(crossing.destination_is_org || crossing.source_is_org)) return {};
  std::vector<std::string> members;
  std::vector<std::string> revokes;
  for (const auto& g : grants) {
    members.push_back(
        fmt::format("{} (grant {}{})", g.member, g.grant_id, g.pending ? ", not accepted yet" : ""));
    revokes.push_back(fmt::format("`korvella share revoke {}`", g.grant_id));
  }
  return std::unexpected(CliError::refused(
      fmt::format("an organization project move cannot carry direct task-member keys: task {} is shared on "
                  "its own with {}, who would lose it; revoke {} first ({}), then move it",
                  task_id, joined_names(members), grants.size() == 1 ? "that grant" : "those grants",
                  joined_names(revokes))));
}

// Accepted grants are skipped, and the sentences for several pending ones are joined with "; ".
// The tense changes more than the verbs: a preview also offers waiting for acceptance before the
// move, while after the move revoking and sharing again is the one way given.
std::string pending_grants_text(std::span<const DirectGrant> grants, std::string_view task_id,
                                MoveTense tense) {
  const bool done = tense == MoveTense::done;
  std::vector<std::string> sentences;
  for (const auto& g : grants) {
    if (!g.pending) continue;
    // Before the move there is a second way: a grant accepted by then is sealed to.
    sentences.push_back(fmt::format(
        "{} has not accepted grant {} of task {} yet, and the move {} the task's new key to accepted grants "
        "only: once they accept they {} open the task; {}{}",
        g.member, g.grant_id, task_id, done ? "sealed" : "seals", done ? "cannot" : "could not",
        done ? "" : "move it once they have accepted, or after the move ", pending_way_back(g, task_id)));
  }
  std::string text;
  for (const auto& s : sentences) text += (text.empty() ? "" : "; ") + s;
  return text;
}

nlohmann::json pending_grants_json(std::span<const DirectGrant> grants) {
  // Started as an array so that no pending grants gives [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& g : grants) {
    if (g.pending) list.push_back({{"grantId", g.grant_id}, {"member", g.member}, {"role", g.role}});
  }
  return list;
}

}  // namespace korvella::core::tasks
