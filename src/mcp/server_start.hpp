#pragma once

#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "session/account_context.hpp"
#include "session/session.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::mcp {

// Why a start function ended without serving to the end of the input: the
// session did not open (the CliError, shown unchanged), or the handshake with
// the client failed (its text).
class StartError {
 public:
  StartError(CliError error) : m_error(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  static StartError serving(std::string text) { return StartError(std::move(text)); }

  // What `korvella mcp` prints after "korvella: ".
  std::string display() const;
  // What korvella-mcp prints after "Error: ": the CliError's diagnostic form,
  // or Serve("...") around the handshake's text.
  std::string debug() const;

 private:
  explicit StartError(std::string text) : m_error(std::move(text)) {}
  std::variant<CliError, std::string> m_error;
};

using StartResult = std::expected<void, StartError>;

// Logs in with the password (no token cache, no browser check), prints the two
// start lines on `err` and serves MCP over standard input and output until the
// input ends. The password is wiped before it returns, whatever the outcome.
StartResult run_mcp(const session::AccountContext& context, SecretString password,
                    platform::CredentialStore& store, std::ostream& err);

// The same for one of the account's agents: its token and key come from the
// credential store; no password is looked for.
StartResult run_mcp_as_agent(const session::AccountContext& context, std::string_view agent_id,
                             platform::CredentialStore& store, std::ostream& err);

// What both programs run once they know the account: run_mcp_as_agent when an
// agent is named, else run_mcp with the password from KORVELLA_PASSWORD or the
// credential store (entry "korvella-mcp", the account email as user). The
// password variable leaves the process environment before any login.
StartResult start_mcp(const session::AccountContext& context, const std::optional<std::string>& agent_id,
                      platform::CredentialStore& store, std::ostream& err);

// Serves MCP on the process's standard input and output with the open session;
// agent keys and tokens go into `store`.
StartResult serve_stdio(session::Session session, platform::CredentialStore& store);

}  // namespace korvella::mcp
