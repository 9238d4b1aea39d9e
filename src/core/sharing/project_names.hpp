#pragma once

#include <cstdint>
#include <optional>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "records/projects.hpp"
#include "session/session.hpp"

// A shared project's names (its content, section names and task-key prefix)
// sealed again under the project key, as sharing and the colour change do.
namespace korvella::core::sharing {

// The project's name, opened under the first key and, failing that, the
// second; nothing when neither opens or there is no content.
std::optional<SecretString> open_project_name(const records::Project& project, ByteView first_key,
                                              ByteView second_key);

// Re-seals the project's content (with `color` in place of the stored colour
// when one is given), every section name that opens and the task-key prefix
// under the project key at `epoch`, each opened first with the account data
// key and then with the project key, and sends them in one owner-only rekey
// request. A project content that opens under neither key is refused before
// anything is sent.
[[nodiscard]] Result<void> rekey_project_names(const std::optional<SecretString>& color,
                                               session::Session& session, ByteView dek,
                                               const records::Project& project, ByteView project_key,
                                               std::uint8_t epoch);

}  // namespace korvella::core::sharing
