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
//   identity <email> <api url> sealing:<key> signing:<key>
//       the identity the account's key material held when this machine last
//       stored or read it
//   published <email> <api url> sealing:<key> signing:<key>
//       keys this machine sent to be published for the account
//
// The address is written as pins write it (trimmed, ASCII letters lowered),
// keys as standard base64 of 32 bytes.
namespace korvella::core::trust {

struct OwnKeyNote {
  enum class Kind { identity, published };
  Kind kind = Kind::identity;
  std::string email;
  std::string api_url;
  Bytes sealing;
  Bytes signing;
};

// The notes of the file's text; a line that does not read is an error naming
// `path` and the line.
[[nodiscard]] Result<std::vector<OwnKeyNote>> read_own_key_notes(const std::filesystem::path& path,
                                                                 std::string_view text);
std::string write_own_key_notes(std::span<const OwnKeyNote> notes);

// The session's account's identity as this machine keeps it in that file.
// Without a configuration folder, or for an address or service address that
// cannot stand in a line, it keeps nothing and has seen nothing.
class OwnIdentityMemory final : public endpoints::IdentityMemory {
 public:
  explicit OwnIdentityMemory(const session::Session& session);

  Result<std::optional<crypto::SharingPublicKeys>> seen_identity() override;
  Result<void> saw_identity(const crypto::SharingPublicKeys& keys) override;
  Result<void> publishing(const crypto::SharingPublicKeys& keys) override;
  Result<bool> published_here(const crypto::SharingPublicKeys& keys) override;

 private:
  [[nodiscard]] Result<std::vector<OwnKeyNote>> notes() const;
  [[nodiscard]] Result<void> add(OwnKeyNote::Kind kind, const crypto::SharingPublicKeys& keys);

  const session::Session* m_session;
  std::string m_email;
  std::string m_api_url;
  bool m_keeps = false;
};

}  // namespace korvella::core::trust
