/*
 * Decides whether the ring's key may be witnessed in place of a key still pending on this machine.
 * `witness_minted_keys` asks for the epochs where the two differ, fetches the resource's own
 * sealed content once, and tests it for each such epoch. Opening ties the ring to the resource
 * because the content is bound to its id. A successful test is noted in `trust`; one that fails
 * changes nothing and is no error.
 */
#include "core/sharing/minted_key_witness.hpp"

#include <optional>
#include <string>

#include "core/trust/minted_keys.hpp"
#include "crypto/base64.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "endpoints/projects.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

using records::ResourceKind;

// The resource's own sealed content and the binding it is sealed under; none
// when the service has no such resource, or it has no content.
Result<std::optional<std::pair<std::string, std::string>>> own_content(session::Session& session,
                                                                       ResourceKind kind,
                                                                       std::string_view resource_id) {
  using Found = std::optional<std::pair<std::string, std::string>>;
  session::TokenSessionOf tokens(session);
  if (kind == ResourceKind::Task) {
    auto task = endpoints::get_task(tokens, resource_id);
    // Only a 404 means no such task; any other failure goes back to the caller, so it is not
    // mistaken for missing content.
    if (!task && task.error().is_api_status(404)) return Found();
    if (!task) return std::unexpected(std::move(task).error());
    if (!task->encrypted_content) return Found();
    return Found({std::move(*task->encrypted_content), crypto::content_aad(crypto::kind::task, resource_id)});
  }
  TRY_ASSIGN(auto projects, endpoints::list_projects(tokens));
  for (auto& project : projects) {
    if (project.id == resource_id && project.encrypted_content)
      return Found(
          {std::move(*project.encrypted_content), crypto::content_aad(crypto::kind::project, resource_id)});
  }
  return Found();
}

// Whether the content opens under the ring's key at the epoch it names, that
// epoch being `from` or later.
bool opens_under(const ResourceKeyring& ring, std::span<const std::uint8_t> unchecked, std::uint8_t from,
                 const std::string& sealed, const std::string& binding) {
  const auto blob = crypto::decode_base64(sealed);
  if (!blob) return false;
  const auto parsed = crypto::parse_sealed_blob(*blob);
  // The epoch comes from the blob itself. With the pending key at epoch 2, content sealed at 3 can
  // vouch through the ring's key at 3, while content at 1 is too old; epochs in `unchecked` vouch
  // for nothing.
  if (!parsed || parsed->scheme != crypto::k_scheme_v3 || parsed->epoch < from ||
      std::ranges::find(unchecked, parsed->epoch) != unchecked.end())
    return false;
  const auto* key = key_at(ring, parsed->epoch);
  return key != nullptr && crypto::open_sealed_blob(*blob, *key, binding).has_value();
}

}  // namespace

Result<void> witness_minted_keys(session::Session& session, trust::TrustState& trust, ResourceKind kind,
                                 std::string_view resource_id, const ResourceKeyring& ring,
                                 std::span<const std::uint8_t> unchecked) {
  TRY_ASSIGN(const auto in_place, trust::keys_in_place_of_pending(trust, kind, resource_id, ring, unchecked));
  if (in_place.empty()) return {};
  TRY_ASSIGN(const auto content, own_content(session, kind, resource_id));
  if (!content) return {};
  for (const auto& key : in_place) {
    // One content serves all: sealed at 3, it can witness a pending epoch 2 but not 4.
    if (opens_under(ring, unchecked, key.epoch, content->first, content->second)) trust.witness(key);
  }
  return {};
}

}  // namespace korvella::core::sharing
