#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

// The public keys this machine pinned for the people it deals with, as the
// file `pinned-peer-keys` holds them. The service hands out every peer's keys
// and names every account, so it could answer a key of its own for somebody,
// or a new account id for a known address, or a grant re-signed under an
// owner id nobody pinned. Three kinds of line pin against that:
//
//   <account id> sealing:<key> signing:<key>                 a peer's keys by account ("-": not seen)
//   email:<address> account:<account id> sealing:<key> signing:<key>
//                                                             a person shared with, by the address named
//   resource:<task|project>:<id> signing:<key>               the owner key a resource's grants verify under
//   agent:<agent id> sealing:<key> signing:<key>             an agent of the user's made on another machine
//                                                             ("-": no signing key listed)
//
// Keys are standard base64. The account lines are the ones earlier builds
// wrote, read as they stand; the others always hold whole 32-byte keys.
namespace korvella::core::trust {

// Each pin read from the file knows its line there (1-based), for the refusal
// that names the line to remove; 0 for a pin noted since.
struct AccountPin {
  std::string account_id;
  std::optional<Bytes> sealing;
  std::optional<Bytes> signing;
  std::uint32_t line = 0;
};

struct EmailPin {
  std::string email;  // trimmed, ASCII letters in lower case
  std::string account_id;
  Bytes sealing;
  Bytes signing;
  std::uint32_t line = 0;
};

struct ResourcePin {
  std::string kind;  // "task" or "project"
  std::string resource_id;
  Bytes signing;
  std::uint32_t line = 0;
};

// An agent whose key bundle this machine does not keep, so that its listed
// keys cannot be checked against its secret: the keys it was first sealed to.
struct AgentPin {
  std::string agent_id;
  Bytes sealing;
  std::optional<Bytes> signing;
  std::uint32_t line = 0;
};

struct PeerPins {
  std::vector<AccountPin> accounts;
  std::vector<EmailPin> emails;
  std::vector<ResourcePin> resources;
  std::vector<AgentPin> agents;

  const AccountPin* account(std::string_view account_id) const;
  const EmailPin* email(std::string_view email) const;
  const ResourcePin* resource(std::string_view kind, std::string_view resource_id) const;
  const AgentPin* agent(std::string_view agent_id) const;
};

// What an address is pinned under: trimmed of white space, ASCII letters
// lowered (the service matches addresses that way; other letters are kept).
std::string pinned_email_of(std::string_view email);

// Whether an address can stand in a line: no space or control character.
bool is_pinnable_email(std::string_view email);

// The pins of the file's text; a line that does not read is an error naming
// `path` and the line.
[[nodiscard]] Result<PeerPins> read_peer_pins(const std::filesystem::path& path, std::string_view text);
std::string write_peer_pins(const PeerPins& pins);

// The line of one pin, as the file holds it (without its line feed).
std::string pin_line_text(const AccountPin& pin);
std::string pin_line_text(const EmailPin& pin);
std::string pin_line_text(const ResourcePin& pin);
std::string pin_line_text(const AgentPin& pin);

// Adds `added` to `pins`: a pin not there yet is added, an account's kinds not
// seen yet are filled in; true when anything was. A pin that another key or
// account now holds (another command pinned it meanwhile) is refused.
[[nodiscard]] Result<bool> merge_peer_pins(PeerPins& pins, const PeerPins& added,
                                           const std::filesystem::path& path);

}  // namespace korvella::core::trust
