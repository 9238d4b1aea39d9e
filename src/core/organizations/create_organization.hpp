#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"

namespace korvella::core::organizations {

// The new organization as the service answered it (after the avatar, when one
// was set), "isOwner" true, and its recovery phrase: the only copy there is.
struct CreatedOrganization {
  nlohmann::json view;
  SecretString recovery_phrase;
};

// Founds an organization: a key pair minted here, its private key sealed to
// this account's published sharing key and to a fresh recovery phrase, the
// name sealed under the content key. A failed avatar request is not reported:
// the organization exists by then and is shown as created.
[[nodiscard]] Result<CreatedOrganization> create_organization(session::Session& session, std::string_view name,
                                                              const std::optional<std::string>& color,
                                                              const std::optional<std::string>& glyph);

}  // namespace korvella::core::organizations
