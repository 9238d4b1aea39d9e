/*
 * Turns a recipient list into small JSON views keyed by or listing emails, for reporting who
 * receives a key.
 */
#include "core/sharing/key_recipients.hpp"

#include <nlohmann/json.hpp>

namespace korvella::core::sharing {

nlohmann::json recipient_fingerprints(std::span<const KeyRecipient> recipients) {
  // Starts as an object because a default json value is null; an empty list thus gives {}. If an
  // email occurs twice, the later fingerprint stands.
  nlohmann::json fingerprints = nlohmann::json::object();
  for (const auto& recipient : recipients) fingerprints[recipient.email] = recipient.fingerprint;
  return fingerprints;
}

nlohmann::json first_seen_recipients(std::span<const KeyRecipient> recipients) {
  // Starts as an array so that no match gives [] and not null.
  nlohmann::json seen = nlohmann::json::array();
  for (const auto& recipient : recipients)
    if (recipient.first_seen) seen.push_back(recipient.email);
  return seen;
}

nlohmann::json outside_org_recipients(std::span<const KeyRecipient> recipients) {
  nlohmann::json outside = nlohmann::json::array();
  for (const auto& recipient : recipients)
    if (recipient.outside_org) outside.push_back(recipient.email);
  return outside;
}

nlohmann::json recipient_names(std::span<const KeyRecipient> recipients) {
  nlohmann::json names = nlohmann::json::object();
  // A recipient without a name gets no entry, not an empty string.
  for (const auto& recipient : recipients)
    if (!recipient.name.empty()) names[recipient.email] = recipient.name;
  return names;
}

}  // namespace korvella::core::sharing
