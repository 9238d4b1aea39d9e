#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

// The people a new key is about to be sealed to. The owner cannot check the
// roster of an advance: the service lists the grants, and the advance must
// serve every live one. So the roster is shown, before the first write and in
// the result, each person with the fingerprint of the key sealed to, and those
// this machine never sealed to before marked.
namespace korvella::core::sharing {

struct KeyRecipient {
  std::string email;  // or, where no address is known, the account id
  std::string fingerprint;
  bool first_seen = false;
  // Sealed to as the holder of a grant on an organization project, without
  // being a member of the organization: an outsider the owner shared with, or
  // a removed member whose grants are still live. Either way the owner should
  // see it before the key goes out.
  bool outside_org = false;
  // Beside a recipient named by account, the e-mail or display name the
  // person is known by; empty where `email` is the address.
  std::string name = {};
};

inline constexpr std::string_view k_outside_org_mark = "not a member of the organization";

// {"<email>": "<fingerprint>", ...}
nlohmann::json recipient_fingerprints(std::span<const KeyRecipient> recipients);
// ["<email>", ...]: those marked first seen, in roster order.
nlohmann::json first_seen_recipients(std::span<const KeyRecipient> recipients);
// ["<email>", ...]: those marked outside the organization, in roster order.
nlohmann::json outside_org_recipients(std::span<const KeyRecipient> recipients);
// {"<account id>": "<e-mail or display name>", ...}: those with a name.
nlohmann::json recipient_names(std::span<const KeyRecipient> recipients);

}  // namespace korvella::core::sharing
