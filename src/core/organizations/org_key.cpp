/*
 * Turns this account's admin grants into organization private keys and keeps the session's list of
 * held keys in order. Opening one key and opening every epoch share one path, which reads the
 * grants and then opens them. Callers that have only an id look up the listed record first, since
 * opening needs the whole record.
 */
#include "core/organizations/org_key.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "base/try.hpp"
#include "core/sharing/org_key_seals.hpp"

namespace korvella::core::organizations {
namespace {

bool same_bytes(ByteView a, ByteView b) { return std::ranges::equal(a, b); }

Result<OrgKeyEpochs> open_keys(session::Session& session, const records::Organization& org, bool with_older) {
  TRY_ASSIGN(const auto grants, sharing::admin_seal_grants(session, org.id));
  TRY_ASSIGN(auto opened, sharing::open_admin_seals(session, org, grants, with_older));
  return OrgKeyEpochs{HeldOrgKey{std::move(opened.current)}, std::move(opened.by_epoch)};
}

}  // namespace

Result<std::uint8_t> check_org_key_epoch(std::int32_t epoch) {
  // The range is checked before the narrowing cast: 256 would otherwise turn into byte 0 and pass
  // for epoch 0.
  if (epoch < 0 || epoch > 255) {
    return std::unexpected(CliError::refused(
        fmt::format("organization key epoch {} is outside the supported 0..255 range", epoch)));
  }
  return static_cast<std::uint8_t>(epoch);
}

// With A, B, C held, preferring C leaves C, A, B. `key` must not point into `session.org_keys`,
// because the erase runs before the copy is made.
void prefer_org_key(session::Session& session, ByteView key) {
  // Erasing moves the later entries down; the removed buffers wipe themselves.
  std::erase_if(session.org_keys, [&](const SecretBytes& held) { return same_bytes(held, key); });
  session.org_keys.emplace(session.org_keys.begin(), key.begin(), key.end());
}

Result<HeldOrgKey> open_org_key(session::Session& session, const records::Organization& org) {
  TRY_ASSIGN(auto keys, open_keys(session, org, false));
  return std::move(keys.current);
}

Result<std::optional<HeldOrgKey>> held_org_key(session::Session& session, const records::Organization& org) {
  TRY_ASSIGN(auto held, sharing::held_admin_seal_key(session, org));
  if (!held) return std::optional<HeldOrgKey>();
  return std::optional(HeldOrgKey{std::move(*held)});
}

Result<OrgKeyEpochs> open_org_key_epochs(session::Session& session, const records::Organization& org) {
  return open_keys(session, org, true);
}

Result<records::Organization> find_organization(session::Session& session, std::string_view org_id) {
  TRY_ASSIGN(auto org, sharing::find_listed_organization(session, org_id));
  if (!org) return std::unexpected(CliError::refused("the organization is unavailable to this session"));
  return std::move(*org);
}

Result<OrgWithKey> org_for_session(session::Session& session, std::string_view org_id) {
  TRY_ASSIGN(auto org, find_organization(session, org_id));
  // An organization that is not listed has already returned, so no grants are requested for it.
  TRY_ASSIGN(auto key, open_org_key(session, org));
  return OrgWithKey{std::move(org), std::move(key)};
}

}  // namespace korvella::core::organizations
