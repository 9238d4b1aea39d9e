#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "session/session.hpp"

// A share of an organization project given while a rotation or a removal
// advanced its key: the share sealed the keys the project had before the
// advance, and the advance, whose members were read before the share, sealed
// the new key to everyone else. Its member holds none of that epoch, and the
// service takes a member's older epochs only with a grant's creation, so what
// brings them back is the share made again.
namespace korvella::core::organizations {

struct LateGrant {
  std::string grant_id;
  std::string email;
  std::string role;  // the share's role, to make it again as it was
  std::int32_t missed_epoch = 0;
  // The key the advance past it sealed to, which no question showed: named
  // so that the owner can check it with the member.
  std::string fingerprint = {};
  bool first_seen = false;
};

// The project's live grants (all but `excluded_user_id`'s) whose member the
// advance to `epoch` neither sealed to nor left out on purpose (`accounted`,
// e-mails as the command wrote them) and that were given before it: a grant
// whose key epoch is that epoch or later was made from the advanced keys and
// holds the new one. In listing order.
[[nodiscard]] Result<std::vector<LateGrant>> grants_the_advance_missed(session::Session& session,
                                                                       std::string_view project_id,
                                                                       std::string_view excluded_user_id,
                                                                       std::span<const std::string> accounted,
                                                                       std::int32_t epoch);

// What gives the member every epoch: the grant revoked, then the same share.
std::string late_grant_finish(std::string_view project_id, const LateGrant& grant);

// The row's "lateGrants": [{"grantId", "email", "lacksEpoch", "keyFingerprint",
// "firstSeen", "finish"}].
nlohmann::json late_grants_view(std::string_view project_id, std::span<const LateGrant> grants);

// Over the rows of a sweep: one sentence naming every late grant, each with
// the epoch its member lacks and what finishes it; none when no row has one.
std::optional<std::string> late_grants_text(const nlohmann::json& rows);

}  // namespace korvella::core::organizations
