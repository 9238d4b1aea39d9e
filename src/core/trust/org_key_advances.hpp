#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "session/session.hpp"

// The advances of organization projects' keys that a rotation or a removal
// sent, kept in the configuration folder (`org-key-advances.json`) until the
// operation ends with nothing left. Each is noted before it is sent, with the
// grants it seals to, so that a run that stopped part way (an answer lost, a
// kill) can be told by the next run of the same operation who was given a
// grant on the project meanwhile, missed by that advance, and lacks its
// epoch. The file holds ids, epochs and addresses only, owner-only all the
// same.
namespace korvella::core::trust {

// Which operation: a rotation of the organization's key, or the removal of
// one member, by this account.
struct OrgOperation {
  std::string account;
  std::string org_id;
  std::optional<std::string> removed_user_id;  // none: the rotation
};

struct SentOrgAdvance {
  OrgOperation operation;
  std::string project_id;
  std::int32_t key_epoch = 0;          // the epoch it advances to
  std::vector<std::string> grant_ids;  // the grants it seals to
  std::vector<std::string> left_out;   // addresses it leaves out on purpose, pinned form
};

// The operation's advances of the project, in the order they were sent; none
// without a folder or a file. A file that does not read is a Config error
// naming it and where it stops reading.
[[nodiscard]] Result<std::vector<SentOrgAdvance>> sent_org_advances(const session::Session& session,
                                                                    const OrgOperation& operation,
                                                                    std::string_view project_id);

// Notes one more, before it is sent. Without a folder: the Config refusal of
// a missing folder.
[[nodiscard]] Result<void> note_sent_org_advance(const session::Session& session,
                                                 const SentOrgAdvance& advance);

// Drops every note of the operation; the file goes with the last one.
// Nothing without a folder.
[[nodiscard]] Result<void> clear_sent_org_advances(const session::Session& session,
                                                   const OrgOperation& operation);

}  // namespace korvella::core::trust
