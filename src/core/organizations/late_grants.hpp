#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/sharing/left_out_member.hpp"
#include "records/sharing.hpp"
#include "session/session.hpp"

// A share of an organization project given while a rotation or a removal
// advanced its key: the share sealed the keys the project had before the
// advance, and the advance, whose recipients were read (and shown) before the
// share, sealed the new key to them alone. Nobody asked about the late
// grant's holder, so nothing more is sealed to them: the command names the
// grant, and what brings them every epoch is the share made again, since the
// service takes a member's older epochs only with a grant's creation.
namespace korvella::core::organizations {

struct LateGrant {
  std::string grant_id;
  std::string email;                    // empty for an agent's grant
  std::optional<std::string> agent_id;  // an agent of the owner's
  std::string role;                     // the share's role, to make it again as it was
  std::int32_t missed_epoch = 0;
  // The key the grant's address (or agent) looks up to, named so that the
  // owner can check it with the member before sharing again; empty with
  // `key_unknown` saying why it could not be read.
  std::string fingerprint = {};
  bool first_seen = false;
  std::optional<std::string> key_unknown = std::nullopt;
  // Missed by an advance an earlier run of the same command sent.
  bool earlier_run = false;
};

// What a re-read of the grants after an advance finds: the late grants, and
// the live grants naming a member the command leaves out (by an address of
// theirs under another id, or an address that looks up to their key), which
// are sealed nothing and named with their way out.
struct GrantsAfterAdvance {
  std::vector<LateGrant> late;
  std::vector<sharing::WithheldGrant> withheld;
};

// The live grants `grant` were read from, against the advance to `epoch`:
// late are those neither held nor named by a left-out member, not listed when
// the advance was planned (`known_ids`), whose address is neither among
// `accounted` (sealed to, or left out on purpose) and whose key epoch is below
// `epoch` (a grant at that epoch or later was made from the advanced keys and
// holds the new one). Each is looked up (never pinned) for its key; one that
// looks up to a left-out member's key is withheld instead. `withheld_ids` are
// grants the plan already withheld, named again while they stay live.
GrantsAfterAdvance grants_after_advance(session::Session& session, std::span<const records::ShareGrant> live,
                                        std::span<const sharing::LeftOutMember> left_out,
                                        std::span<const std::string> known_ids,
                                        std::span<const std::string> accounted,
                                        std::span<const sharing::WithheldGrant> withheld_before,
                                        std::int32_t epoch);

// The key of a grant's holder as a lookup answers it, checked against this
// machine's pins without pinning anything.
void name_late_key(session::Session& session, LateGrant& grant);

LateGrant late_grant_of(const records::ShareGrant& grant, std::int32_t missed_epoch);

// What gives the member every epoch: the grant revoked, then the same share.
std::string late_grant_finish(std::string_view project_id, const LateGrant& grant);

// The row's "lateGrants": [{"grantId", "email" or "agentId", "lacksEpoch",
// "keyFingerprint", "firstSeen", "finish"}, with "keyUnknown" and
// "earlierRun" where they apply].
nlohmann::json late_grants_view(std::string_view project_id, std::span<const LateGrant> grants);

// Over the rows of a sweep: one sentence naming every late grant, each with
// the epoch its member lacks and what finishes it; none when no row has one.
std::optional<std::string> late_grants_text(const nlohmann::json& rows);

// Over the rows of a sweep: every grant withheld from an advance (the row's
// "withheldGrants"), with its way out; none when no row has one.
std::optional<std::string> withheld_grants_text(const nlohmann::json& rows);

}  // namespace korvella::core::organizations
