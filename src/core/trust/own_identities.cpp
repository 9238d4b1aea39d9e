#include "core/trust/own_identities.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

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
    "Lines: identity|published <email> user:<user id> sealing:<X25519 key> signing:<Ed25519 key>, each\n"
    "followed by the same line with the service's address in place of user:<user id>, for earlier versions.\n"
    "An account whose identity is noted here never gets a new one made on this device; remove its\n"
    "identity lines (or run `korvella auth logout --purge`) to allow that on purpose.";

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
  note.lines = {line.number};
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
    note.api_urls = {std::string(account)};
  }
  TRY_ASSIGN(note.sealing, own_key_field(path, line.number, line.fields[3], k_own_sealing_tag));
  TRY_ASSIGN(note.signing, own_key_field(path, line.number, line.fields[4], k_own_signing_tag));
  return note;
}

bool same_keys(const OwnKeyNote& note, const OwnKeyNote& other) {
  return equal_in_constant_time(note.sealing, other.sealing) &&
         equal_in_constant_time(note.signing, other.signing);
}

bool noted_at(const OwnKeyNote& note, std::string_view api_url) {
  return std::ranges::find(note.api_urls, api_url) != note.api_urls.end();
}

// Why two identity notes cannot both be: they are one account's (the same
// email and user id), or an earlier version would find both at one address.
std::optional<std::string> two_identities(const OwnKeyNote& note, const OwnKeyNote& other) {
  if (note.email != other.email) return std::nullopt;
  if (note.user_id && note.user_id == other.user_id)
    return fmt::format("user {} has two identity lines", *note.user_id);
  for (const std::string& url : note.api_urls) {
    if (noted_at(other, url)) return fmt::format("{} at {} has two identity lines", note.email, url);
  }
  return std::nullopt;
}

// Whether two lines are one note: the same kind, email and keys, and no two
// user ids (a line of the earlier form beside its user id's line).
bool one_note(const OwnKeyNote& note, const OwnKeyNote& other) {
  return note.kind == other.kind && note.email == other.email &&
         (!note.user_id || !other.user_id || note.user_id == other.user_id) && same_keys(note, other);
}

void take_in(OwnKeyNote& note, OwnKeyNote&& other) {
  if (!note.user_id) note.user_id = std::move(other.user_id);
  for (std::string& url : other.api_urls) {
    if (!noted_at(note, url)) note.api_urls.push_back(std::move(url));
  }
  note.lines.insert(note.lines.end(), other.lines.begin(), other.lines.end());
  std::ranges::sort(note.lines);
}

// The notes with the lines of each one note taken together, where the first
// of them stood; a line of the earlier form joins the line of the user id
// with its keys rather than the one of no user id.
std::vector<OwnKeyNote> folded(std::vector<OwnKeyNote> notes) {
  std::vector<OwnKeyNote> kept;
  for (OwnKeyNote& note : notes) {
    const auto joins = [&](const OwnKeyNote& held) { return one_note(held, note); };
    auto at = note.user_id ? kept.end() : std::ranges::find_if(kept, [&](const OwnKeyNote& held) {
      return held.user_id && joins(held);
    });
    if (at == kept.end()) at = std::ranges::find_if(kept, joins);
    if (at == kept.end()) {
      kept.push_back(std::move(note));
    } else {
      take_in(*at, std::move(note));
    }
  }
  return kept;
}

// The keys as a note of this account; none when they are not two keys (a
// published key of the service's that does not decode is no key of ours).
std::optional<OwnKeyNote> note_of(OwnKeyNote::Kind kind, std::string_view email, std::string_view api_url,
                                  const crypto::SharingPublicKeys& keys) {
  auto sealing = decode_public_key(keys.x25519_public_key);
  auto signing = decode_public_key(keys.ed25519_public_key);
  if (!sealing || !signing) return std::nullopt;
  return OwnKeyNote{kind,
                    std::string(email),
                    std::nullopt,
                    {std::string(api_url)},
                    std::move(*sealing),
                    std::move(*signing),
                    {}};
}

std::string joined(std::span<const std::string> parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

// "Line 7" or "Lines 7 and 8": the lines a note was read from.
std::string lines_of(const OwnKeyNote& note) {
  std::vector<std::string> numbers;
  for (const std::size_t line : note.lines) numbers.push_back(std::to_string(line));
  return fmt::format("{} {}", note.lines.size() == 1 ? "Line" : "Lines", joined(numbers));
}

std::string lowered_first(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

bool several(const OwnKeyNote& note) { return note.lines.size() > 1; }

// Where a note says the account is, for messages: "as user {id}", "at
// {address}", "as user {id} (and at {address} as earlier versions read it)".
std::string account_of(const OwnKeyNote& note) {
  if (!note.user_id) return fmt::format("at {}", joined(note.api_urls));
  if (note.api_urls.empty()) return fmt::format("as user {}", *note.user_id);
  return fmt::format("as user {} (and at {} as earlier versions read it)", *note.user_id,
                     joined(note.api_urls));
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
  std::vector<OwnKeyNote> read;
  for (const auto& line : lines) {
    TRY_ASSIGN(OwnKeyNote note, read_own_key_line(path, line));
    read.push_back(std::move(note));
  }
  std::vector<OwnKeyNote> notes = folded(std::move(read));
  for (auto note = notes.begin(); note != notes.end(); ++note) {
    if (note->kind != OwnKeyNote::Kind::identity) continue;
    for (auto held = notes.begin(); held != note; ++held) {
      if (held->kind != note->kind) continue;
      if (const auto why = two_identities(*held, *note))
        return std::unexpected(damaged_trust_line(path, note->lines.front(), *why));
    }
  }
  return notes;
}

std::string write_own_key_notes(std::span<const OwnKeyNote> notes) {
  std::vector<std::vector<std::string>> entries;
  for (const auto& note : notes) {
    const auto line = [&](std::string account) {
      entries.push_back({std::string(word_of(note.kind)), note.email, std::move(account),
                         fmt::format("{}{}", k_own_sealing_tag, crypto::encode_base64(note.sealing)),
                         fmt::format("{}{}", k_own_signing_tag, crypto::encode_base64(note.signing))});
    };
    if (note.user_id) line(fmt::format("{}{}", k_own_user_tag, *note.user_id));
    for (const std::string& url : note.api_urls) line(url);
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

// The account's notes: its email's, under its user id; or, while a line or
// this session knows none, at its address.
bool OwnIdentityMemory::holds(const OwnKeyNote& note) const {
  if (note.email != m_email) return false;
  if (note.user_id && m_user_id) return note.user_id == m_user_id;
  return noted_at(note, m_api_url);
}

Result<std::vector<OwnKeyNote>> OwnIdentityMemory::notes() const {
  TRY_ASSIGN(const auto text, read_trust_file(*m_session, k_own_keys_file));
  if (!text) return std::vector<OwnKeyNote>();
  return read_own_key_notes(m_path, *text);
}

// Where a line not found by this account's user id was noted at another
// address than the one in use: that may be another service, whose account for
// the email is another, and which this folder cannot keep beside this one.
std::string OwnIdentityMemory::elsewhere(const OwnKeyNote& note) const {
  if (note.api_urls.empty() || noted_at(note, m_api_url)) return "";
  return fmt::format(
      ". That identity was noted at {}, and this command reaches {}: if that is another service, its account "
      "for {} needs a configuration folder of its own here (KORVELLA_CONFIG_DIR), as one folder holds one "
      "sharing identity per email, and `korvella auth logout --purge` in this one would forget that "
      "service's identity too",
      joined(note.api_urls), m_api_url, m_email);
}

CliError OwnIdentityMemory::withheld(const OwnKeyNote& note, std::string_view ending) const {
  return CliError::refused_verbatim(fmt::format(
      "{}. {} of {} {} it for {} {}. Check first whether this account was deleted and made again, or its "
      "keys reset: if not, the service is hiding the identity people pinned, and {} must stay. Once {} "
      "removed (or after `korvella auth logout --purge`), the next login makes a new identity{}",
      refusal_lead(note), lines_of(note), m_path.string(), several(note) ? "note" : "notes", note.email,
      account_of(note), several(note) ? "those lines" : "the line",
      several(note) ? "those lines are" : "that line is", ending));
}

CliError OwnIdentityMemory::answered_as_another(const OwnKeyNote& note) const {
  return CliError::refused_verbatim(fmt::format(
      "{}. The service now names {} user {}, and {} of {} {} that identity for it {}. Check first whether "
      "this account was deleted and made again elsewhere: if not, the service is hiding the identity people "
      "pinned, and {} must stay. If it was, `korvella auth logout --purge` (or removing {}) lets the next "
      "login make a new identity{}",
      refusal_lead(note), m_email, *m_user_id, lowered_first(lines_of(note)), m_path.string(),
      several(note) ? "note" : "notes", account_of(note), several(note) ? "those lines" : "the line",
      several(note) ? "those lines" : "that line", elsewhere(note)));
}

CliError OwnIdentityMemory::named_for_another(const OwnKeyNote& theirs, const OwnKeyNote* own) const {
  const std::string owns = own ? fmt::format("; {} {} the identity of {} {}", lowered_first(lines_of(*own)),
                                             several(*own) ? "note" : "notes", m_email, account_of(*own))
                               : std::string();
  return CliError::refused_verbatim(fmt::format(
      "the service names {} user {}, which {} of {} {} for {}{}. One user id is one account, so nothing was "
      "changed. If both emails are one account, `korvella --email {} auth logout --purge` drops only the "
      "lines of {}, and the next login of {} goes on; if not, the service answers {} as another account, and "
      "every line must stay",
      m_email, *m_user_id, lowered_first(lines_of(theirs)), m_path.string(),
      several(theirs) ? "note" : "notes", theirs.email, owns, theirs.email, theirs.email, m_email, m_email));
}

// A user id noted for another email is that account's: this session's email
// is refused it before anything is noted or sent, naming both.
Result<void> OwnIdentityMemory::one_account(std::span<const OwnKeyNote> held) const {
  if (!m_user_id) return {};
  const auto theirs = [&](const OwnKeyNote& note) {
    return note.user_id == m_user_id && note.email != m_email;
  };
  const auto first = [&](const auto& matches) -> const OwnKeyNote* {
    const auto is_identity = [](const OwnKeyNote& note) { return note.kind == OwnKeyNote::Kind::identity; };
    auto found = std::ranges::find_if(
        held, [&](const OwnKeyNote& note) { return matches(note) && is_identity(note); });
    if (found == held.end()) found = std::ranges::find_if(held, matches);
    return found == held.end() ? nullptr : &*found;
  };
  const OwnKeyNote* other = first(theirs);
  if (!other) return {};
  const OwnKeyNote* own = first([&](const OwnKeyNote& note) {
    return note.kind == OwnKeyNote::Kind::identity && note.email == m_email;
  });
  return std::unexpected(named_for_another(*other, own));
}

Result<void> OwnIdentityMemory::may_make_identity() {
  if (!m_keeps) return {};
  TRY_ASSIGN(const auto held, notes());
  TRY(one_account(held));
  std::vector<const OwnKeyNote*> identities;  // the email's
  for (const auto& note : held) {
    if (note.kind == OwnKeyNote::Kind::identity && note.email == m_email) identities.push_back(&note);
  }
  for (const OwnKeyNote* note : identities) {
    if (holds(*note)) return std::unexpected(withheld(*note, ""));
  }
  // The email's identity under another user id, at another address, or under
  // one while this session knows none: the account may have been deleted and
  // made again, or be another service's, but a user id is only what the
  // service says.
  if (m_user_id) {
    for (const OwnKeyNote* note : identities) {
      if (!note->user_id) continue;
      m_refused_elsewhere = !elsewhere(*note).empty();
      return std::unexpected(answered_as_another(*note));
    }
  }
  if (!identities.empty()) {
    const std::string other_address = elsewhere(*identities.front());
    m_refused_elsewhere = !other_address.empty();
    return std::unexpected(withheld(*identities.front(), other_address));
  }
  return {};
}

// `held` with `added`, a note of this account, entered: the account's identity
// replaced by it (one identity an account: a rotation made on another device
// is taken), a key sent again noted once; the account's lines of the earlier
// form take the user id once known, and each of its lines with a user id has
// one of that form beside it, at each address it was noted at.
std::vector<OwnKeyNote> OwnIdentityMemory::entered(std::vector<OwnKeyNote> held,
                                                   const OwnKeyNote& added) const {
  OwnKeyNote entering = added;
  const bool identity = added.kind == OwnKeyNote::Kind::identity;
  // While this session knows no user id, the account's own lines at this
  // address still name the one they were noted under, its identity's first.
  for (const bool identities : {true, false}) {
    for (const auto& note : held) {
      if (entering.user_id) break;
      if ((!identities || note.kind == OwnKeyNote::Kind::identity) && note.user_id && holds(note))
        entering.user_id = note.user_id;
    }
  }
  const auto& user_id = entering.user_id;
  entering.api_urls.clear();
  std::vector<OwnKeyNote> kept;
  std::optional<std::size_t> at;  // where the note it replaces was
  for (OwnKeyNote note : held) {
    const bool mine = holds(note) || (user_id && note.email == m_email && note.user_id == user_id);
    if (mine && note.kind == added.kind && (identity || same_keys(note, added))) {
      // Its addresses stay with it, for an earlier version used at any of them.
      for (std::string& url : note.api_urls) {
        if (!noted_at(entering, url)) entering.api_urls.push_back(std::move(url));
      }
      if (!at) at = kept.size();
      continue;
    }
    if (mine && user_id && (!note.user_id || note.user_id == user_id)) {
      note.user_id = user_id;
      if (note.api_urls.empty()) note.api_urls.push_back(m_api_url);
    } else if (identity && note.kind == OwnKeyNote::Kind::identity && note.email == m_email) {
      // At this address an earlier version finds the identity seen here now, never another account's.
      std::erase(note.api_urls, m_api_url);
    }
    kept.push_back(std::move(note));
  }
  if (!noted_at(entering, m_api_url)) entering.api_urls.push_back(m_api_url);
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at.value_or(kept.size())), std::move(entering));
  // A line that took the user id may now say what another says.
  return folded(std::move(kept));
}

Result<void> OwnIdentityMemory::add(OwnKeyNote::Kind kind, const crypto::SharingPublicKeys& keys) {
  if (!m_keeps) return {};
  auto added = note_of(kind, m_email, m_api_url, keys);
  if (!added) return {};
  added->user_id = m_user_id;
  // Noted already: nothing to write, so a folder that cannot be written changes nothing.
  TRY_ASSIGN(const auto current, notes());
  TRY(one_account(current));
  if (write_own_key_notes(entered(current, *added)) == write_own_key_notes(current)) return {};
  const TrustFileUpdate update{
      &k_own_keys_file, [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
        TRY_ASSIGN(const auto held,
                   text ? read_own_key_notes(m_path, *text) : Result<std::vector<OwnKeyNote>>());
        TRY(one_account(held));
        std::string written = write_own_key_notes(entered(held, *added));
        if (written == write_own_key_notes(held)) return text;
        return std::optional(std::move(written));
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
  const auto asked = note_of(OwnKeyNote::Kind::published, m_email, m_api_url, keys);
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

Result<void> forget_own_identities(const fs::path& folder, std::string_view email) {
  const std::string pinned = pinned_email_of(email);
  const fs::path path = folder / k_own_keys_file.name;
  const auto theirs = [&](const OwnKeyNote& note) { return note.email == pinned; };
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
  return forget_own_identities(*session.state_dir, session.email);
}

}  // namespace korvella::core::trust
