#pragma once

#include <optional>
#include <string>

#include "base/cli_error.hpp"
#include "core/sharing/failed_reads.hpp"
#include "endpoints/sharing_identity.hpp"
#include "session/session.hpp"

// The account's own sharing identity, provisioned and published against what
// this machine saw of it (core/trust/own_identities.hpp): an identity the
// service stops serving is not replaced, and a key this machine published
// that lost a race with another device is put right at the next login.
namespace korvella::core::sharing {

// `endpoints::ensure_sharing_identity` on the session, with this machine's
// memory of the identity: what every write that signs a role runs first. An
// identity it made that the key material is then answered without is said on
// standard error, as the login says it.
[[nodiscard]] Result<endpoints::SharingSigner> ensure_own_sharing_identity(session::Session& session);

// The same as the first step of a command that writes nothing before it:
// what it sent of the identity (a new identity stored, its keys published) is
// kept in `stop`, so that the command's later stops say so; its own failure
// is worded by `stop` too.
[[nodiscard]] Result<endpoints::SharingSigner> ensure_own_sharing_identity(session::Session& session,
                                                                           StopBeforeWriting& stop);

// Right after a password login (`auth login`, the MCP server's start):
// publishes the account's sharing key as `endpoints::publish_sharing_key_at_login`
// does. What goes wrong does not fail the login: the answer is the one line
// that says so, none when all went well.
std::optional<std::string> publish_own_sharing_key(session::Session& session);

// The same for `auth login`, which stores the login only after this: where
// the identity is refused as noted at another address than the one in use
// (perhaps a second service, which this folder cannot keep beside the
// first), the refusal is the error, and the login stores nothing.
Result<std::optional<std::string>> publish_own_sharing_key_at_login(session::Session& session);

// That line:
// - not published: "korvella: could not publish this account's sharing key
//   ({cause}); others cannot share with it until a later login or share
//   publishes it";
// - perhaps published: "korvella: this account's sharing key may not have been
//   published ({cause}); if not, others cannot share with it until a later
//   login or share publishes it";
// - refused: "korvella: " and the refusal;
// - made anew, the key material then answered without it: "korvella: made and
//   published a new sharing identity (fingerprint {}); people who pinned the
//   old one will refuse shares with this account until they remove its line
//   from their {}, which their refusal names", the file of pinned peer keys.
std::string sharing_key_line(const endpoints::LoginKeyProblem& problem);

}  // namespace korvella::core::sharing
