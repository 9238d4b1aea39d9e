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
#include "crypto/key_fingerprint.hpp"

namespace korvella::core::trust {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_own_keys_comment =
    "The sharing identity of each account used on this device, as its key material held it when this\n"
    "device last stored or read it, and the sharing keys this device sent to be published for it.\n"
    "Lines: identity|published <email> user:<user id> sealing:<X25519 key> signing:<Ed25519 key>; a line\n"
    "an earlier version wrote holds the service's address in place of user:<user id>.\n"
    "An account whose identity is noted here never gets a new one made on this device; remove its\n"
    "identity line (or run `korvella auth logout --purge`) to allow that on purpose.";

constexpr std::string_view k_identity_word = "identity";
constexpr std::string_view k_published_word = "published";
constexpr std::string_view k_own_user_tag = "user:";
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
  note.line = line.number;
  if (line.fields[0] == k_published_word) {
    note.kind = OwnKeyNote::Kind::published;
  } else if (line.fields[0] != k_identity_word) {
    return damaged("a line begins with identity or published");
  }
  note.email = std::string(line.fields[1]);
  if (!is_pinnable_email(note.email) || note.email != pinned_email_of(note.email))
    return damaged("the address is not one this device writes");
  if (const std::string_view account = line.fields[2]; account.starts_with(k_own_user_tag)) {
    note.user_id = std::string(account.substr(k_own_user_tag.size()));
    if (!is_trust_id(*note.user_id)) return damaged("the user id is not one this device writes");
  } else {
    note.api_url = std::string(account);
  }
  TRY_ASSIGN(note.sealing, own_key_field(path, line.number, line.fields[3], k_own_sealing_tag));
  TRY_ASSIGN(note.signing, own_key_field(path, line.number, line.fields[4], k_own_signing_tag));
  return note;
}

bool same_keys(const OwnKeyNote& note, const OwnKeyNote& other) {
  return equal_in_constant_time(note.sealing, other.sealing) &&
         equal_in_constant_time(note.signing, other.signing);
}

// Whether two lines stand for one account: the same user id, or, where
// neither has one, the same email at the same address.
bool same_account(const OwnKeyNote& note, const OwnKeyNote& other) {
  if (note.user_id || other.user_id) return note.user_id == other.user_id;
  return note.email == other.email && note.api_url == other.api_url;
}

bool same_note(const OwnKeyNote& note, const OwnKeyNote& other) {
  return note.kind == other.kind && note.email == other.email && note.user_id == other.user_id &&
         note.api_url == other.api_url && same_keys(note, other);
}

// The keys as a note of this account; none when they are not two keys (a
// published key of the service's that does not decode is no key of ours).
std::optional<OwnKeyNote> note_of(OwnKeyNote::Kind kind, std::string_view email,
                                  const std::optional<std::string>& user_id, std::string_view api_url,
                                  const crypto::SharingPublicKeys& keys) {
  auto sealing = decode_public_key(keys.x25519_public_key);
  auto signing = decode_public_key(keys.ed25519_public_key);
  if (!sealing || !signing) return std::nullopt;
  return OwnKeyNote{kind,
                    std::string(email),
                    user_id,
                    user_id ? std::string() : std::string(api_url),
                    std::move(*sealing),
                    std::move(*signing)};
}

// Where a line says the account is, for messages: "as user {id}", "at {address}".
std::string account_of(const OwnKeyNote& note) {
  return note.user_id ? fmt::format("as user {}", *note.user_id) : fmt::format("at {}", note.api_url);
}

// How both refusals of a new identity begin: what was refused, and that nothing changed.
std::string refusal_lead(const OwnKeyNote& note) {
  return fmt::format(
      "the service no longer serves this account's sharing identity ({}), which this machine saw; nothing "
      "was changed",
      crypto::key_fingerprint(note.sealing));
}

}  // namespace

Result<std::vector<OwnKeyNote>> read_own_key_notes(const fs::path& path, std::string_view text) {
  TRY_ASSIGN(const auto lines, read_trust_lines(path, text));
  std::vector<OwnKeyNote> notes;
  for (const auto& line : lines) {
    TRY_ASSIGN(OwnKeyNote note, read_own_key_line(path, line));
    const bool twice =
        note.kind == OwnKeyNote::Kind::identity && std::ranges::any_of(notes, [&](const auto& held) {
          return held.kind == note.kind && same_account(held, note);
        });
    if (twice)
      return std::unexpected(damaged_trust_line(
          path, line.number,
          note.user_id ? fmt::format("user {} has two identity lines", *note.user_id)
                       : fmt::format("{} at {} has two identity lines", note.email, note.api_url)));
    notes.push_back(std::move(note));
  }
  return notes;
}

std::string write_own_key_notes(std::span<const OwnKeyNote> notes) {
  std::vector<std::vector<std::string>> entries;
  for (const auto& note : notes) {
    entries.push_back({std::string(word_of(note.kind)), note.email,
                       note.user_id ? fmt::format("{}{}", k_own_user_tag, *note.user_id) : note.api_url,
                       fmt::format("{}{}", k_own_sealing_tag, crypto::encode_base64(note.sealing)),
                       fmt::format("{}{}", k_own_signing_tag, crypto::encode_base64(note.signing))});
  }
  return write_trust_lines(k_own_keys_comment, entries);
}

OwnIdentityMemory::OwnIdentityMemory(const session::Session& session)
    : m_session(&session),
      m_path(trust_file_path(session, k_own_keys_file).value_or(k_own_keys_file.name)),
      m_email(pinned_email_of(session.email)),
      m_api_url(session.client.base_url) {
  // A user id that could not stand in a line names no account here.
  if (session.tokens.user_id && is_trust_id(*session.tokens.user_id)) m_user_id = session.tokens.user_id;
  // The service's address stands in a line as the address does: one word.
  m_keeps = keeps_trust(session) && is_pinnable_email(m_email) && is_pinnable_email(m_api_url);
}

bool OwnIdentityMemory::holds(const OwnKeyNote& note) const {
  if (note.user_id) return note.user_id == m_user_id;
  return note.email == m_email && note.api_url == m_api_url;
}

Result<std::vector<OwnKeyNote>> OwnIdentityMemory::notes() const {
  TRY_ASSIGN(const auto text, read_trust_file(*m_session, k_own_keys_file));
  if (!text) return std::vector<OwnKeyNote>();
  return read_own_key_notes(m_path, *text);
}

CliError OwnIdentityMemory::withheld(const OwnKeyNote& note) const {
  return CliError::refused_verbatim(fmt::format(
      "{}. Line {} of {} notes it for {} {}. Check first whether this account was deleted and made again, or "
      "its keys reset: if not, the service is hiding the identity people pinned, and the line must stay. Once "
      "that line is removed (or after `korvella auth logout --purge`), the next login makes a new identity",
      refusal_lead(note), note.line, m_path.string(), note.email, account_of(note)));
}

CliError OwnIdentityMemory::answered_as_another(const OwnKeyNote& note) const {
  return CliError::refused_verbatim(fmt::format(
      "{}. The service now names {} user {}, and line {} of {} notes that identity for it {}. Check first "
      "whether this account was deleted and made again elsewhere: if not, the service is hiding the identity "
      "people pinned, and the line must stay. If it was, `korvella auth logout --purge` (or removing that "
      "line) lets the next login make a new identity",
      refusal_lead(note), m_email, *m_user_id, note.line, m_path.string(), account_of(note)));
}

Result<void> OwnIdentityMemory::may_make_identity() {
  if (!m_keeps) return {};
  TRY_ASSIGN(const auto held, notes());
  const auto identity = [](const OwnKeyNote& note) { return note.kind == OwnKeyNote::Kind::identity; };
  for (const auto& note : held) {
    if (identity(note) && holds(note)) return std::unexpected(withheld(note));
  }
  // The email's identity under another user id, or under one while this
  // session knows none: the account may have been deleted and made again,
  // but a user id is only what the service says.
  for (const auto& note : held) {
    if (identity(note) && note.user_id && note.email == m_email)
      return std::unexpected(m_user_id ? answered_as_another(note) : withheld(note));
  }
  return {};
}

Result<void> OwnIdentityMemory::add(OwnKeyNote::Kind kind, const crypto::SharingPublicKeys& keys) {
  if (!m_keeps) return {};
  const auto added = note_of(kind, m_email, m_user_id, m_api_url, keys);
  if (!added) return {};
  // `added` entered in the notes; whether that changed them.
  const auto enter = [&](std::vector<OwnKeyNote>& held) {
    if (kind == OwnKeyNote::Kind::published) {
      const bool known = std::ranges::any_of(held, [&](const OwnKeyNote& note) {
        return note.kind == kind && holds(note) && same_keys(note, *added);
      });
      if (!known) held.push_back(*added);
      return !known;
    }
    // One identity an account: a rotation made on another device is taken,
    // and the lines written under the address take the user id once known.
    std::vector<OwnKeyNote> kept;
    std::optional<std::size_t> at;  // where the account's identity line was
    std::size_t noted = 0;          // the account's identity lines
    bool as_noted = false;          // that line is `added` already
    bool changed = false;           // another line of the account took the user id
    for (OwnKeyNote note : held) {
      if (note.kind == kind && holds(note)) {
        if (!at) at = kept.size();
        ++noted;
        as_noted = same_note(note, *added);
        continue;
      }
      if (m_user_id && !note.user_id && holds(note)) {
        note.user_id = m_user_id;
        note.api_url.clear();
        changed = true;
      }
      // A published line that took the user id may now say what another says.
      if (std::ranges::any_of(kept, [&](const OwnKeyNote& other) { return same_note(other, note); }))
        continue;
      kept.push_back(std::move(note));
    }
    if (noted == 1 && as_noted && !changed) return false;
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at.value_or(kept.size())), *added);
    held = std::move(kept);
    return true;
  };
  // Noted already: nothing to write, so a folder that cannot be written changes nothing.
  TRY_ASSIGN(auto current, notes());
  if (!enter(current)) return {};
  const TrustFileUpdate update{
      &k_own_keys_file, [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
        TRY_ASSIGN(auto held, text ? read_own_key_notes(m_path, *text) : Result<std::vector<OwnKeyNote>>());
        if (!enter(held)) return text;
        return std::optional(write_own_key_notes(held));
      }};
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
  const auto asked = note_of(OwnKeyNote::Kind::published, m_email, m_user_id, m_api_url, keys);
  if (!asked) return false;
  TRY_ASSIGN(const auto held, notes());
  return std::ranges::any_of(held, [&](const OwnKeyNote& note) {
    return note.kind == OwnKeyNote::Kind::published && holds(note) && same_keys(note, *asked);
  });
}

void OwnIdentityMemory::named_user(std::string_view user_id) {
  // The login's word, where it gave one, stands; an id that cannot stand in a
  // line names no account here.
  if (!m_user_id && is_trust_id(user_id)) m_user_id = std::string(user_id);
}

Result<void> forget_own_identities(const fs::path& folder, std::string_view email,
                                   const std::optional<std::string>& user_id) {
  const std::string pinned = pinned_email_of(email);
  const fs::path path = folder / k_own_keys_file.name;
  const auto theirs = [&](const OwnKeyNote& note) {
    return note.email == pinned || (user_id && note.user_id == user_id);
  };
  // Nothing of the account's: nothing is written, nor a folder made.
  TRY_ASSIGN(const auto text, read_trust_file_in(folder, k_own_keys_file));
  if (!text) return {};
  TRY_ASSIGN(const auto held, read_own_key_notes(path, *text));
  if (std::ranges::none_of(held, theirs)) return {};
  const TrustFileUpdate update{
      &k_own_keys_file, [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
        if (!now) return now;
        TRY_ASSIGN(auto notes, read_own_key_notes(path, *now));
        std::erase_if(notes, theirs);
        if (notes.empty()) return std::optional<std::string>();
        return std::optional(write_own_key_notes(notes));
      }};
  return update_trust_files_in(folder, std::span(&update, 1));
}

Result<void> forget_own_identities(const session::Session& session) {
  if (!session.state_dir) return {};
  return forget_own_identities(*session.state_dir, session.email, session.tokens.user_id);
}

}  // namespace korvella::core::trust
