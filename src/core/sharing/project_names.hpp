#pragma once

#include <cstdint>
#include <optional>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "records/projects.hpp"
#include "session/session.hpp"

// A shared project's names (its content, section names and task-key prefix)
// sealed again under the project key, as sharing and the colour change do.
//
// Each name is opened where it was sealed: under the account data key while
// the project was personal, else under the project key of the epoch its blob
// names, taken from the project's ring. A name sealed at an older epoch is
// thus still re-sealed after the key advanced.
namespace korvella::core::sharing {

// The project's name, opened under the data key or through the ring; nothing
// when neither opens or there is no content.
std::optional<SecretString> open_project_name(const records::Project& project, ByteView dek,
                                              const ResourceKeyring& ring);

// Re-seals the project's content (with `color` in place of the stored colour
// when one is given), every section name that opens and the task-key prefix
// under `to` (the current project key and its epoch), and sends them in one
// owner-only rekey request. A project content that opens under neither the
// data key nor the ring is refused before anything is sent.
[[nodiscard]] Result<void> rekey_project_names(const std::optional<SecretString>& color,
                                               session::Session& session, ByteView dek,
                                               const records::Project& project, const ResourceKeyring& ring,
                                               const KeyAtEpoch& to);

}  // namespace korvella::core::sharing
