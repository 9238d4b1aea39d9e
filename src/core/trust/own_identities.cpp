#include "core/trust/own_identities.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/try.hpp"
#include "core/trust/peer_pins.hpp"
#include "core/trust/public_key_text.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"
#include "core/trust/trust_state.hpp"
#include "crypto/base64.hpp"

namespace korvella::core::trust {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_own_keys_comment =
    "The sharing identity of each account used on this device, as its key material held it when this\n"
    "device last stored or read it, and the sharing keys this device sent to be published for it.\n"
    "Lines: identity|published <email> <API address> sealing:<X25519 key> signing:<Ed25519 key>.\n"
    "An account whose identity is noted here never gets a new one made on this device; remove its\n"
    "identity line to allow that on purpose.";

constexpr std::string_view k_identity_word = "identity";
constexpr std::string_view k_published_word = "published";
constexpr std::string_view k_own_sealing_tag = "sealing:";
constexpr std::string_view k_own_signing_tag = "signing:";
constexpr std::string_view k_own_keys_what = "this account's sharing identity";

std::string_view word_of(OwnKeyNote::Kind kind) {
  return kind == OwnKeyNote::Kind::identity ? k_identity_word : k_published_word;
}

Result<Bytes> own_key_field(const fs::path& path, std::size_t number, std::string_view field,
                            std::string_view tag) {
  if (!field.starts_with(tag))
    return std::unexpected(
        damaged_trust_line(path, number, fmt::format("expected {} where it says {}", tag, field)));
  auto key = decode_public_key(field.substr(tag.size()));
  if (!key) return std::unexpected(damaged_trust_line(path, number, fmt::format("{} {}", tag, key.error())));
  return std::move(*key);
}

Result<OwnKeyNote> read_own_key_line(const fs::path& path, const TrustLine& line) {
  const auto damaged = [&](std::string_view why) {
    return std::unexpected(damaged_trust_line(path, line.number, why));
  };
  if (line.fields.size() != 5) return damaged("a line has five fields");
  OwnKeyNote note;
  if (line.fields[0] == k_published_word) {
    note.kind = OwnKeyNote::Kind::published;
  } else if (line.fields[0] != k_identity_word) {
    return damaged("a line begins with identity or published");
  }
  note.email = std::string(line.fields[1]);
  if (!is_pinnable_email(note.email) || note.email != pinned_email_of(note.email))
    return damaged("the address is not one this device writes");
  note.api_url = std::string(line.fields[2]);
  TRY_ASSIGN(note.sealing, own_key_field(path, line.number, line.fields[3], k_own_sealing_tag));
  TRY_ASSIGN(note.signing, own_key_field(path, line.number, line.fields[4], k_own_signing_tag));
  return note;
}

bool same_keys(const OwnKeyNote& note, const OwnKeyNote& other) {
  return equal_in_constant_time(note.sealing, other.sealing) &&
         equal_in_constant_time(note.signing, other.signing);
}

// The keys as a note of this account; none when they are not two keys (a
// published key of the service's that does not decode is no key of ours).
std::optional<OwnKeyNote> note_of(OwnKeyNote::Kind kind, std::string_view email, std::string_view api_url,
                                  const crypto::SharingPublicKeys& keys) {
  auto sealing = decode_public_key(keys.x25519_public_key);
  auto signing = decode_public_key(keys.ed25519_public_key);
  if (!sealing || !signing) return std::nullopt;
  return OwnKeyNote{kind, std::string(email), std::string(api_url), std::move(*sealing), std::move(*signing)};
}

}  // namespace

Result<std::vector<OwnKeyNote>> read_own_key_notes(const fs::path& path, std::string_view text) {
  TRY_ASSIGN(const auto lines, read_trust_lines(path, text));
  std::vector<OwnKeyNote> notes;
  for (const auto& line : lines) {
    TRY_ASSIGN(OwnKeyNote note, read_own_key_line(path, line));
    const bool twice =
        note.kind == OwnKeyNote::Kind::identity && std::ranges::any_of(notes, [&](const auto& held) {
          return held.kind == note.kind && held.email == note.email && held.api_url == note.api_url;
        });
    if (twice)
      return std::unexpected(damaged_trust_line(
          path, line.number, fmt::format("{} at {} has two identity lines", note.email, note.api_url)));
    notes.push_back(std::move(note));
  }
  return notes;
}

std::string write_own_key_notes(std::span<const OwnKeyNote> notes) {
  std::vector<std::vector<std::string>> entries;
  for (const auto& note : notes) {
    entries.push_back({std::string(word_of(note.kind)), note.email, note.api_url,
                       fmt::format("{}{}", k_own_sealing_tag, crypto::encode_base64(note.sealing)),
                       fmt::format("{}{}", k_own_signing_tag, crypto::encode_base64(note.signing))});
  }
  return write_trust_lines(k_own_keys_comment, entries);
}

OwnIdentityMemory::OwnIdentityMemory(const session::Session& session)
    : m_session(&session), m_email(pinned_email_of(session.email)), m_api_url(session.client.base_url) {
  // The service's address stands in a line as the address does: one word.
  m_keeps = keeps_trust(session) && is_pinnable_email(m_email) && is_pinnable_email(m_api_url);
}

Result<std::vector<OwnKeyNote>> OwnIdentityMemory::notes() const {
  TRY_ASSIGN(const auto text, read_trust_file(*m_session, k_own_keys_file));
  if (!text) return std::vector<OwnKeyNote>();
  return read_own_key_notes(trust_file_path(*m_session, k_own_keys_file).value_or(k_own_keys_file.name),
                            *text);
}

Result<std::optional<crypto::SharingPublicKeys>> OwnIdentityMemory::seen_identity() {
  using Seen = std::optional<crypto::SharingPublicKeys>;
  if (!m_keeps) return Seen();
  TRY_ASSIGN(const auto held, notes());
  for (const auto& note : held) {
    if (note.kind == OwnKeyNote::Kind::identity && note.email == m_email && note.api_url == m_api_url)
      return Seen(crypto::SharingPublicKeys{crypto::encode_base64(note.sealing),
                                            crypto::encode_base64(note.signing)});
  }
  return Seen();
}

Result<void> OwnIdentityMemory::add(OwnKeyNote::Kind kind, const crypto::SharingPublicKeys& keys) {
  if (!m_keeps) return {};
  auto added = note_of(kind, m_email, m_api_url, keys);
  if (!added) return {};
  const fs::path path = trust_file_path(*m_session, k_own_keys_file).value_or(k_own_keys_file.name);
  const TrustFileUpdate update{
      &k_own_keys_file, [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
        TRY_ASSIGN(auto held, text ? read_own_key_notes(path, *text) : Result<std::vector<OwnKeyNote>>());
        const auto same_account = [&](const OwnKeyNote& note) {
          return note.kind == kind && note.email == m_email && note.api_url == m_api_url;
        };
        const auto it = std::ranges::find_if(held, same_account);
        if (kind == OwnKeyNote::Kind::identity && it != held.end()) {
          // One identity an account: a rotation made on another device is taken.
          if (same_keys(*it, *added)) return text;
          *it = std::move(*added);
        } else {
          const bool known = std::ranges::any_of(
              held, [&](const OwnKeyNote& note) { return same_account(note) && same_keys(note, *added); });
          if (known) return text;
          held.push_back(std::move(*added));
        }
        return std::optional(write_own_key_notes(held));
      }};
  // Noted already: nothing to write, so a folder that cannot be written changes nothing.
  TRY_ASSIGN(const auto held, notes());
  if (std::ranges::any_of(held, [&](const OwnKeyNote& note) {
        return note.kind == kind && note.email == m_email && note.api_url == m_api_url && same_keys(note, *added);
      }))
    return {};
  // A folder the system does not let this command write (read-only, full)
  // only leaves the identity unremembered: the login, the share or the read
  // it is part of goes on, as it went before anything was noted.
  TRY_ASSIGN(const auto unwritten, try_update_trust_files(*m_session, k_own_keys_what, std::span(&update, 1)));
  if (unwritten) tell_unwritten(*m_session, *unwritten);
  return {};
}

Result<void> OwnIdentityMemory::saw_identity(const crypto::SharingPublicKeys& keys) {
  return add(OwnKeyNote::Kind::identity, keys);
}

Result<void> OwnIdentityMemory::publishing(const crypto::SharingPublicKeys& keys) {
  return add(OwnKeyNote::Kind::published, keys);
}

Result<bool> OwnIdentityMemory::published_here(const crypto::SharingPublicKeys& keys) {
  if (!m_keeps) return false;
  const auto asked = note_of(OwnKeyNote::Kind::published, m_email, m_api_url, keys);
  if (!asked) return false;
  TRY_ASSIGN(const auto held, notes());
  return std::ranges::any_of(held, [&](const OwnKeyNote& note) {
    return note.kind == OwnKeyNote::Kind::published && note.email == m_email && note.api_url == m_api_url &&
           same_keys(note, *asked);
  });
}

}  // namespace korvella::core::trust
