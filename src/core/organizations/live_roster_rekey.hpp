#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/organizations/rekey_org_project.hpp"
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

// Reads the project's live grants (all but `excluded_user_id`'s), seals the
// new key to the planned recipients who still hold one, and re-keys. When the
// service refused the advance yet moved the project (`refused_but_advanced`),
// the grants are read again and the project advanced once more, past the
// epoch some members may lack; the outcome is that second re-key's. Once the
// project is advanced its grants are read again: a share given meanwhile that
// the advance did not reach has the project advanced once more, for the
// grants live then, and the outcome names it (`late_grants`) with the epoch
// its member lacks.
[[nodiscard]] Result<org_offboarding::ProjectRekeyOutcome> rekey_for_live_grants(
    session::Session& session, ByteView dek, std::string_view org_id, std::string_view project_id,
    std::string_view excluded_user_id, std::span<const std::string> planned,
    std::span<const std::string> left_out = {});

}  // namespace korvella::core::organizations
