#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/organizations/rekey_org_project.hpp"
#include "core/sharing/left_out_member.hpp"
#include "core/trust/org_key_advances.hpp"
#include "session/session.hpp"

// The re-key of one organization project by a rotation or a removal, held to
// the project's grants as they are when its key is advanced, not only as they
// were when the command read who receives the new keys: another machine may
// have removed someone, or shared the project, in between.
namespace korvella::core::organizations {

// Of `planned` (the e-mails the command read and asked about), those whose
// grant is still live in `live` (the project's grants now), in planned order.
// `left_out` are addresses it read and chose not to seal to (members removed
// since). Someone in `live` who is neither was given a grant since: Refused,
// naming them, since the new epoch would reach everyone but them.
[[nodiscard]] Result<std::vector<std::string>> still_live_recipients(std::string_view project_id,
                                                                     std::span<const std::string> planned,
                                                                     std::span<const std::string> left_out,
                                                                     std::span<const std::string> live);

// Whom one project's re-key may seal to, as the command read and asked it.
struct RekeyPlan {
  std::span<const std::string> planned;                   // the addresses asked about
  std::span<const sharing::LeftOutMember> left_out = {};  // never sealed to, by any name
  std::span<const std::string> left_out_emails = {};      // other addresses read and left out on purpose
  std::span<const sharing::WithheldGrant> withheld = {};  // grants the plan withheld for their key
  std::span<const sharing::KeyRecipient> asked = {};      // the recipients as the question showed them
  // The operation whose advances are noted before they are sent, and whose
  // earlier advances this one is held against; none: nothing noted.
  const trust::OrgOperation* operation = nullptr;
};

// Reads the project's live grants, seals the new key to the planned
// recipients who still hold one (never to a left-out member, by any of their
// names), and re-keys. When the service refused the advance yet moved the
// project (`refused_but_advanced`), the grants are read again and the project
// advanced once more, for the planned recipients live then. Once the project
// is advanced its grants are read again: a share given meanwhile that the
// advance did not reach is named (`late_grants`) with the epoch its member
// lacks, and so is each live grant naming a left-out member (`withheld`);
// nothing more is sealed to either, since no question showed them. With an
// operation, the advance is noted before it is sent, and an accepted grant
// that an earlier advance of the same operation did not reach is named with
// the epoch it lacks.
[[nodiscard]] Result<org_offboarding::ProjectRekeyOutcome> rekey_for_live_grants(session::Session& session,
                                                                                 ByteView dek,
                                                                                 std::string_view org_id,
                                                                                 std::string_view project_id,
                                                                                 const RekeyPlan& plan);

}  // namespace korvella::core::organizations
