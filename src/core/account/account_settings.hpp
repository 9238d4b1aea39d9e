#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "session/session.hpp"

// The account's plaintext settings and its deletion. Nothing here is sealed:
// the plan, the profile, the display name and the inbound-share policy are
// metadata the service reads as it is.

namespace korvella::core::account {

// The plan view: tier, the three counted quotas and the storage quota without
// its remaining bytes.
[[nodiscard]] Result<nlohmann::json> account_plan(session::Session& session);
[[nodiscard]] Result<nlohmann::json> account_profile(session::Session& session);

// Sets the chosen display name, or clears it when there is none; answers the
// profile view the service gives back.
[[nodiscard]] Result<nlohmann::json> set_display_name(session::Session& session,
                                                      std::optional<std::string_view> name);

// The display name a caller asked for, trimmed of white space: a name to set,
// or none to clear the chosen one. A blank name with `clear` is a clear; a
// name that is not blank with `clear`, or no name without it, is refused with
// the message to show as it is.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> chosen_display_name(
    std::optional<std::string_view> display_name, bool clear);

inline constexpr std::string_view k_clear_display_name_note =
    "clears the chosen name; collaborators then see the email-derived one";

// The wire value of a policy as a person writes it: trimmed, ASCII letters in
// any case, "anyone", or "knowncontactsonly", "known_contacts_only" or "known
// contacts only". Anything else is refused with the message to show.
[[nodiscard]] std::expected<std::string_view, std::string> inbound_share_policy_named(std::string_view text);

// `policy` is the wire value ("Anyone", "KnownContactsOnly").
[[nodiscard]] Result<nlohmann::json> set_inbound_share_policy(session::Session& session,
                                                              std::string_view policy);

// Deletes the account on the service after proving the password again (the
// auth secret a login would send). Gives the ids of the account's agents,
// revoked ones included, read before the deletion: their local entries are
// the caller's to clear, and afterwards nobody can list them any more.
[[nodiscard]] Result<std::vector<std::string>> delete_account(session::Session& session,
                                                              std::string_view password);

}  // namespace korvella::core::account
