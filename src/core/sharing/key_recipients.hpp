#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>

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
};

// {"<email>": "<fingerprint>", ...}
nlohmann::json recipient_fingerprints(std::span<const KeyRecipient> recipients);
// ["<email>", ...]: those marked first seen, in roster order.
nlohmann::json first_seen_recipients(std::span<const KeyRecipient> recipients);

}  // namespace korvella::core::sharing
