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
// The account is its user id, as its login named it: the same account however
// the service's address is written, and another account once the address was
// deleted and signed up again. Where no user id is known (a line an earlier
// version wrote, a service that names none) the line holds the service's
// address in its place and stands for that address and email, until a login
// that finds the identity it notes gives it the user id. An earlier version
// reads both forms, and takes a user id for an address it never meets.
//
// The email is written as pins write it (trimmed, ASCII letters lowered),
// keys as standard base64 of 32 bytes.
namespace korvella::core::trust {

struct OwnKeyNote {
  enum class Kind { identity, published };
  Kind kind = Kind::identity;
  std::string email;
  std::optional<std::string> user_id;  // the account, when its id is known
  std::string api_url;                 // else the service's address
  Bytes sealing;
  Bytes signing;
  std::size_t line = 0;  // the line it was read from; 0 for a note not yet written
};

// The notes of the file's text; a line that does not read is an error naming
// `path` and the line.
[[nodiscard]] Result<std::vector<OwnKeyNote>> read_own_key_notes(const std::filesystem::path& path,
                                                                 std::string_view text);
std::string write_own_key_notes(std::span<const OwnKeyNote> notes);

// The session's account's identity as this machine keeps it in that file.
// Without a configuration folder, or for an address or service address that
// cannot stand in a line, it keeps nothing and has seen nothing.
//
// A new identity is refused when an identity line is the account's, or when
// one notes the email's identity under another user id: a user id is the
// service's word, which alone must not have the identity every peer pinned
// replaced. Each refusal names the line and the way to allow one on purpose.
class OwnIdentityMemory final : public endpoints::IdentityMemory {
 public:
  explicit OwnIdentityMemory(const session::Session& session);

  Result<void> may_make_identity() override;
  Result<void> saw_identity(const crypto::SharingPublicKeys& keys) override;
  Result<void> publishing(const crypto::SharingPublicKeys& keys) override;
  Result<bool> published_here(const crypto::SharingPublicKeys& keys) override;
  void named_user(std::string_view user_id) override;

 private:
  [[nodiscard]] Result<std::vector<OwnKeyNote>> notes() const;
  [[nodiscard]] Result<void> add(OwnKeyNote::Kind kind, const crypto::SharingPublicKeys& keys);
  bool holds(const OwnKeyNote& note) const;
  CliError withheld(const OwnKeyNote& note) const;
  CliError answered_as_another(const OwnKeyNote& note) const;

  const session::Session* m_session;
  std::filesystem::path m_path;
  std::string m_email;
  std::string m_api_url;
  std::optional<std::string> m_user_id;
  bool m_keeps = false;
};

// Drops every line of `email`, and of `user_id` when one is given, from the
// file in `folder` (written only when it holds one): the account is deleted,
// or purged from this machine, and its next login is a first login.
[[nodiscard]] Result<void> forget_own_identities(const std::filesystem::path& folder, std::string_view email,
                                                 const std::optional<std::string>& user_id);
// The same for the session's account, when the session names a folder.
[[nodiscard]] Result<void> forget_own_identities(const session::Session& session);

}  // namespace korvella::core::trust
