/*
 * Sorts the live grants of a project, after its key has advanced, into those that missed the new
 * epoch and those withheld because they lead to a left-out member. A grant goes through the cheap
 * checks on ids, epochs and addresses first, and only what remains costs a lookup of the holder's
 * key. The results are then written as JSON rows, and the two text functions work from those rows
 * alone, not from the structs. The field names written by the view and read by the text helpers
 * therefore have to stay the same.
 */
#include "core/organizations/late_grants.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/trust/peer_pins.hpp"
#include "core/trust/person_trust.hpp"
#include "core/trust/public_key_text.hpp"
#include "core/view/sharing_views.hpp"
#include "crypto/key_fingerprint.hpp"
#include "endpoints/agents.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

bool listed(std::span<const std::string> ids, std::string_view id) {
  return std::ranges::find(ids, id) != ids.end();
}

// Both sides are compared in their pinned form, so two spellings of an address that pin alike
// count as one.
bool accounted_for(std::span<const std::string> accounted, std::string_view email) {
  const std::string pinned = trust::pinned_email_of(email);
  return std::ranges::any_of(accounted,
                             [&](const std::string& e) { return trust::pinned_email_of(e) == pinned; });
}

// Points into the caller's span, or is null when no left-out member has the key; the result must
// not outlive that span.
const sharing::LeftOutMember* owner_of_key(std::span<const sharing::LeftOutMember> left_out,
                                           std::string_view fingerprint) {
  const auto found = std::ranges::find_if(
      left_out, [&](const sharing::LeftOutMember& m) { return sharing::is_their_key(m, fingerprint); });
  return found == left_out.end() ? nullptr : &*found;
}

// Reports failure through the grant instead of returning an error: a failed lookup, an unpublished
// key or an undecodable one sets key_unknown and leaves the fingerprint empty. One unreadable
// holder therefore does not stop the others from being named.
void name_person_key(session::Session& session, LateGrant& grant) {
  session::TokenSessionOf tokens(session);
  auto published = endpoints::lookup_sharing_key(tokens, grant.email);
  if (!published) {
    grant.key_unknown = fmt::format("looking it up failed ({})", published.error().display());
    return;
  }
  if (!*published) {
    grant.key_unknown = "they have published no sharing key";
    return;
  }
  const auto key = trust::decode_public_key((*published)->x25519_public_key);
  if (!key) {
    grant.key_unknown = fmt::format("the key the service answers {}", key.error());
    return;
  }
  grant.fingerprint = crypto::key_fingerprint(*key);
  // Held against the pins on a trust of its own, never committed: nothing was
  // sealed to them, so nothing of theirs is pinned.
  trust::TrustState probe(session);
  // The fingerprint is already set here, so a key that fails this check keeps its fingerprint and
  // also carries the reason in key_unknown.
  auto person = trust::check_person(probe, grant.email, **published, "member X25519 public key");
  if (person) {
    grant.first_seen = person->first_seen;
  } else {
    grant.key_unknown = person.error().message();
  }
}

// Needs agent_id to be set, since it is dereferenced without a check; name_late_key makes sure of
// that.
void name_agent_key(session::Session& session, LateGrant& grant) {
  session::TokenSessionOf tokens(session);
  auto agents = endpoints::list_agents(tokens, true);
  if (!agents) {
    grant.key_unknown = fmt::format("listing the agents failed ({})", agents.error().display());
    return;
  }
  const auto agent = std::ranges::find(*agents, *grant.agent_id, &records::Agent::id);
  // An agent absent from the list takes the same error path as an undecodable key, which gives the
  // message "the agent's key is not listed".
  const auto key = agent == agents->end()
                       ? std::expected<Bytes, std::string>(std::unexpected("is not listed"))
                       : trust::decode_public_key(agent->x25519_public_key);
  if (!key) {
    grant.key_unknown = fmt::format("the agent's key {}", key.error());
    return;
  }
  grant.fingerprint = crypto::key_fingerprint(*key);
  trust::TrustState probe(session);
  const auto pins = probe.pins();
  // True only when the pins could be read and hold no entry for this agent id.
  grant.first_seen = pins && (*pins)->agent(*grant.agent_id) == nullptr;
}

std::string holder_text(const nlohmann::json& grant) {
  if (grant.contains("agentId")) return fmt::format("agent {}", grant.value("agentId", ""));
  return grant.value("email", "");
}

// A fingerprint and a reason can both be present, when the key was read but did not pass the trust
// check; the text then gives the fingerprint with the reason in parentheses.
std::string key_text(const nlohmann::json& grant) {
  const std::string fingerprint = grant.value("keyFingerprint", "");
  const std::string unknown = grant.value("keyUnknown", "");
  if (fingerprint.empty()) return fmt::format("their key could not be named: {}", unknown);
  return fmt::format("their key has fingerprint {}{}{}", fingerprint,
                     grant.value("firstSeen", false) ? ", first seen" : "",
                     unknown.empty() ? "" : fmt::format(" ({})", unknown));
}

}  // namespace

// Fills either agent_id or email, never both. A missing user id still sets agent_id, to an empty
// string, so the later choice between agent and person holds.
LateGrant late_grant_of(const records::ShareGrant& grant, std::int32_t missed_epoch) {
  LateGrant late;
  late.grant_id = grant.id;
  if (grant.member_type == "agent") {
    late.agent_id = grant.member_user_id.value_or("");
  } else {
    late.email = grant.member_email.value_or("");
  }
  late.role = std::string(view::share_role_name(view::role_of_flags(grant.can_write, grant.can_comment)));
  late.missed_epoch = missed_epoch;
  return late;
}

void name_late_key(session::Session& session, LateGrant& grant) {
  if (grant.agent_id) {
    name_agent_key(session, grant);
  } else if (!grant.email.empty()) {
    name_person_key(session, grant);
  } else {
    grant.key_unknown = "the grant names no address";
  }
}

// The order of the checks decides the outcome. A grant held by a left-out member is dropped from
// both lists, one that names such a member by another id is withheld, and one withheld before is
// copied as it was. Only then do the epoch and address checks pick out the late ones.
GrantsAfterAdvance grants_after_advance(session::Session& session, std::span<const records::ShareGrant> live,
                                        std::span<const sharing::LeftOutMember> left_out,
                                        std::span<const std::string> known_ids,
                                        std::span<const std::string> accounted,
                                        std::span<const sharing::WithheldGrant> withheld_before,
                                        std::int32_t epoch) {
  GrantsAfterAdvance found;
  for (const auto& grant : live) {
    if (sharing::holder_of(left_out, grant) != nullptr) continue;
    if (const auto* named = sharing::named_by_other_id(left_out, grant)) {
      found.withheld.push_back(sharing::withheld_grant(grant, *named, sharing::WithheldGrant::By::address));
      // Late here means the grant was not listed when the advance was planned.
      found.withheld.back().late = !listed(known_ids, grant.id);
      continue;
    }
    const auto before = std::ranges::find(withheld_before, grant.id, &sharing::WithheldGrant::grant_id);
    if (before != withheld_before.end()) {
      found.withheld.push_back(*before);
      continue;
    }
    // With epoch 5, a grant at epoch 5 or 6 is skipped, and one at 4 goes on only if its id is not
    // among known_ids.
    if (grant.key_epoch >= epoch || listed(known_ids, grant.id)) continue;
    if (grant.member_email && accounted_for(accounted, *grant.member_email)) continue;
    LateGrant late = late_grant_of(grant, epoch);
    // Has to run before the check below, which matches on the fingerprint it fills in; without a
    // fingerprint the grant stays in the late list.
    name_late_key(session, late);
    // Their own key under another address is theirs all the same: named as
    // such, with its revocation as the only way.
    if (const auto* theirs = late.fingerprint.empty() ? nullptr : owner_of_key(left_out, late.fingerprint)) {
      found.withheld.push_back(sharing::withheld_grant(grant, *theirs, sharing::WithheldGrant::By::key));
      // Known ids were already skipped above, so a grant that gets this far is late for certain.
      found.withheld.back().late = true;
      continue;
    }
    found.late.push_back(std::move(late));
  }
  return found;
}

// An agent is named by the --member-agent option and a person by the bare address, so for agent a1
// the second command reads "korvella share project p1 --member-agent a1" followed by the role.
std::string late_grant_finish(std::string_view project_id, const LateGrant& grant) {
  const std::string whom = grant.agent_id ? fmt::format("--member-agent {}", *grant.agent_id) : grant.email;
  return fmt::format(
      "`korvella share revoke {}`, then `korvella share project {} {} --role {}`, gives them every epoch",
      grant.grant_id, project_id, whom, grant.role);
}

// The fingerprint is written even when empty, which key_text takes as the sign that the key could
// not be named. The reason and the earlier-run mark appear only when set, and readers fall back to
// defaults for them.
nlohmann::json late_grants_view(std::string_view project_id, std::span<const LateGrant> grants) {
  nlohmann::json view = nlohmann::json::array();
  for (const auto& grant : grants) {
    nlohmann::json entry = {{"grantId", grant.grant_id},
                            {"lacksEpoch", grant.missed_epoch},
                            {"keyFingerprint", grant.fingerprint},
                            {"firstSeen", grant.first_seen},
                            {"finish", late_grant_finish(project_id, grant)}};
    if (grant.agent_id) {
      entry["agentId"] = *grant.agent_id;
    } else {
      entry["email"] = grant.email;
    }
    if (grant.key_unknown) entry["keyUnknown"] = *grant.key_unknown;
    if (grant.earlier_run) entry["earlierRun"] = true;
    view.push_back(std::move(entry));
  }
  return view;
}

std::optional<std::string> late_grants_text(const nlohmann::json& rows) {
  if (!rows.is_array()) return std::nullopt;
  std::vector<std::string> named;
  for (const auto& row : rows) {
    const auto late = row.find("lateGrants");
    // Rows without a list of late grants are passed over, so a sweep may mix projects that have
    // some with projects that have none.
    if (late == row.end() || !late->is_array()) continue;
    for (const auto& grant : *late) {
      named.push_back(fmt::format(
          "project {} was shared with {} (grant {}) while {} advanced its key, and they lack its epoch {}: "
          "nothing of it was sealed to them, so what is sealed under it does not open for them ({}); {}",
          row.value("projectId", ""), holder_text(grant), grant.value("grantId", ""),
          grant.value("earlierRun", false) ? "an earlier run of this command" : "this command",
          grant.value("lacksEpoch", 0), key_text(grant), grant.value("finish", "")));
    }
  }
  if (named.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(named, "; "));
}

// Rebuilds WithheldGrant values from the rows so that the wording comes from the sharing code.
// Rows without the list are skipped.
std::optional<std::string> withheld_grants_text(const nlohmann::json& rows) {
  if (!rows.is_array()) return std::nullopt;
  std::vector<sharing::WithheldGrant> grants;
  for (const auto& row : rows) {
    const auto withheld = row.find("withheldGrants");
    if (withheld == row.end() || !withheld->is_array()) continue;
    for (const auto& grant : *withheld) {
      const auto email = grant.find("email");
      // The values follow the field order of WithheldGrant. The email is tested for being a string
      // first, because value() with a string default throws when the field is there but null.
      grants.push_back({grant.value("grantId", ""), "project", row.value("projectId", ""),
                        email != grant.end() && email->is_string() ? email->get<std::string>() : "",
                        grant.value("memberUserId", ""), grant.value("names", ""),
                        grant.value("by", "") == "key" ? sharing::WithheldGrant::By::key
                                                       : sharing::WithheldGrant::By::address,
                        grant.value("late", false)});
    }
  }
  if (grants.empty()) return std::nullopt;
  return sharing::withheld_grants_text(grants);
}

}  // namespace korvella::core::organizations
