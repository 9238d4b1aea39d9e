/*
 * Builds the answer to "initialize" and keeps what the client sent with it. handle_initialize()
 * first hands the parameters to the connection's PeerRecord, where get() can read them back later,
 * then returns a reply that does not depend on them. settle_protocol_version() separately picks
 * the version to agree on from the one asked for.
 */
#include "mcp/initialization.hpp"

namespace korvella::mcp {
namespace {

// The server core identifies itself, not the program it runs in: both
// programs serve the same protocol, and their own versions show in the
// lines they print on standard error.
constexpr std::string_view k_server_name = "korvella-mcp-server";
constexpr std::string_view k_server_version = "1.0.0";

// Sent to the client in each reply. The literals join into one text, so a piece without its
// trailing space would run two words together.
constexpr std::string_view k_instructions =
    "Korvella (zero-knowledge personal tasks/habits/calendar). Read tools return the user's data with titles, "
    "notes, and names decrypted locally on this device \u2014 the Korvella operator and API never see "
    "plaintext. Write tools span tasks, projects, sections, labels, habits (+ categories, checklist items, "
    "check-ins), and calendar blocks; they seal content locally before it leaves the device, so the server only "
    "ever stores ciphertext plus plaintext metadata (dates, priority, status, ids). create_* applies "
    "immediately; every other mutation (update/complete/archive/delete/log/clear/move) returns a dry-run "
    "preview unless you pass confirm=true. Calendar writes report soft/hard conflicts instead of silently "
    "overlapping. Sharing tools cover grants (share/accept/change role/revoke), public links, deferred "
    "invites, and blocking a sender; they distribute per-resource keys sealed to each member, so who can "
    "DECRYPT is controlled by the crypto, not by a server flag. Because every sharing write changes who can "
    "read your content, they ALL require confirm=true \u2014 treat the preview as the moment to double-check "
    "the recipient. `search` matches locally over decrypted content, so the query itself never reaches the "
    "server. Agent tools manage revocable BYO-LLM identities; granting an agent full access to everything "
    "(`agent seal-dek`), importing data, and deleting the account are deliberately NOT exposed here \u2014 "
    "they stay on the command line behind a human confirmation.";

}  // namespace

void PeerRecord::record_once(const nlohmann::json& params) {
  std::lock_guard lock(m_mutex);
  // Check and write share one lock, so of two racing calls exactly one stores its parameters.
  if (m_set) return;
  m_params = params;
  m_set = true;
}

nlohmann::json PeerRecord::get() const {
  // The caller gets a copy made under the lock; before the first record it is a JSON null.
  std::lock_guard lock(m_mutex);
  return m_params;
}

nlohmann::json handle_initialize(const nlohmann::json& params, PeerRecord& peer) {
  peer.record_once(params);
  return {
      {"capabilities", {{"tools", nlohmann::json::object()}}},
      {"instructions", k_instructions},
      {"protocolVersion", k_protocol_version},
      {"serverInfo", {{"name", k_server_name}, {"version", k_server_version}}},
  };
}

std::string settle_protocol_version(std::string_view asked) {
  // The comparison is of plain text: an empty text sorts first and comes back as asked, while "z"
  // sorts after and gets the server's version.
  return std::string(asked < k_protocol_version ? asked : k_protocol_version);
}

}  // namespace korvella::mcp
