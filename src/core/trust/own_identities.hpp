#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "endpoints/sharing_identity.hpp"
#include "session/session.hpp"

// The sharing identities of this machine's own accounts, as the file
// `own-sharing-keys` holds them, one line each:
//
//   identity <email> user:<user id> sealing:<key> signing:<key>
//       the identity the account's key material held when this machine last
//       stored or read it
//   published <email> user:<user id> sealing:<key> signing:<key>
//       keys this machine sent to be published for the account
//
// The account is its user id, as its login named it, together with its email:
// the same account however the service's address is written, and another
// account once the address was deleted and signed up again. A user id never
// stands for another email's account, whatever the service says.
//
// An earlier version writes the service's address where the user id stands,
// and matches a line by email and address alone; it never reads a user id.
// So each line with a user id is followed by the same line with the address
// (each address it was noted at) in its place, which that version honours:
// the pair is one note, rewritten and dropped as one. A line of that form
// alone (an earlier version's, or a service that names no user id) stands for
// its email and address, and as evidence of the email's identity wherever it
// is asked, until a login that finds the identity it notes gives it the user
// id.
//
// The email is written as pins write it (trimmed, ASCII letters lowered),
// keys as standard base64 of 32 bytes.
namespace korvella::core::trust {

struct OwnKeyNote {
  enum class Kind { identity, published };
  Kind kind = Kind::identity;
  std::string email;
  std::optional<std::string> user_id;  // the account, when its id is known
  // The service's addresses it is noted at, a line of the earlier form each:
  // one at least without a user id; beside one, those known.
  std::vector<std::string> api_urls;
  Bytes sealing;
  Bytes signing;
  std::vector<std::size_t> lines;  // the lines it was read from, in order; none for a note not yet written
};

// The notes of the file's text, the lines of one note (the same kind, email
// and keys, and one user id or none) taken together; a line that does not
// read is an error naming `path` and the line.
[[nodiscard]] Result<std::vector<OwnKeyNote>> read_own_key_notes(const std::filesystem::path& path,
                                                                 std::string_view text);
std::string write_own_key_notes(std::span<const OwnKeyNote> notes);

// The session's account's identity as this machine keeps it in that file.
// Without a configuration folder, or for an address or service address that
// cannot stand in a line, it keeps nothing and has seen nothing.
//
// A new identity is refused when an identity line is the account's, or notes
// the email's identity under another user id or at another address: a user id
// is the service's word, which alone must not have the identity every peer
// pinned replaced. A user id that lines of another email hold is refused
// whatever is asked, before anything is noted or sent. Each refusal names the
// lines and the way to allow what it refused on purpose.
class OwnIdentityMemory final : public endpoints::IdentityMemory {
 public:
  explicit OwnIdentityMemory(const session::Session& session);

  Result<void> may_make_identity() override;
  Result<void> saw_identity(const crypto::SharingPublicKeys& keys) override;
  Result<void> publishing(const crypto::SharingPublicKeys& keys) override;
  Result<bool> published_here(const crypto::SharingPublicKeys& keys) override;
  void named_user(std::string_view user_id) override;

  // Whether the last refusal of a new identity named a note made at another
  // address than this session's (the refusal that says a second service
  // needs a configuration folder of its own): perhaps another service, whose
  // account for the email this folder cannot keep beside the one it holds.
  bool refused_elsewhere() const { return m_refused_elsewhere; }

 private:
  [[nodiscard]] Result<std::vector<OwnKeyNote>> notes() const;
  [[nodiscard]] Result<void> add(OwnKeyNote::Kind kind, const crypto::SharingPublicKeys& keys);
  [[nodiscard]] std::vector<OwnKeyNote> entered(std::vector<OwnKeyNote> held, const OwnKeyNote& added) const;
  [[nodiscard]] Result<void> one_account(std::span<const OwnKeyNote> held) const;
  bool holds(const OwnKeyNote& note) const;
  std::string elsewhere(const OwnKeyNote& note) const;
  CliError withheld(const OwnKeyNote& note, std::string_view ending) const;
  CliError answered_as_another(const OwnKeyNote& note) const;
  CliError named_for_another(const OwnKeyNote& theirs, const OwnKeyNote* own) const;

  const session::Session* m_session;
  std::filesystem::path m_path;
  std::string m_email;
  std::string m_api_url;
  std::optional<std::string> m_user_id;
  bool m_keeps = false;
  bool m_refused_elsewhere = false;
};

// Drops every line of `email` from the file in `folder` (written only when it
// holds one): the account is deleted, or purged from this machine, and its
// next login is a first login. Lines of another email stay, whatever user id
// they hold.
[[nodiscard]] Result<void> forget_own_identities(const std::filesystem::path& folder, std::string_view email);
// The same for the session's account, when the session names a folder.
[[nodiscard]] Result<void> forget_own_identities(const session::Session& session);

}  // namespace korvella::core::trust
