#include "mcp/server_start.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "base/build_info.hpp"
#include "base/diagnostics.hpp"
#include "core/sharing/own_sharing_identity.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/service_loop.hpp"
#include "platform/environment.hpp"
#include "session/account_password.hpp"
#include "session/agent_session.hpp"
#include "session/environment.hpp"
#include "session/password_login.hpp"

namespace korvella::mcp {
namespace {

void print_line(std::ostream& err, std::string_view line) {
  err << line << '\n';
  err.flush();
}

}  // namespace

std::string StartError::display() const {
  if (const auto* error = std::get_if<CliError>(&m_error)) return error->display();
  return std::get<std::string>(m_error);
}

std::string StartError::debug() const {
  if (const auto* error = std::get_if<CliError>(&m_error)) return error->debug();
  return fmt::format("Serve({:?})", std::get<std::string>(m_error));
}

StartResult run_mcp(const session::AccountContext& context, SecretString password,
                    platform::CredentialStore& store, std::ostream& err) {
  print_line(err, fmt::format("korvella-mcp {}: logging in as {} at {} \u2026", build::k_version_text,
                              context.email, context.api_url));
  // No human-check runner: a service that demands the check ends the start
  // with the error that points to `korvella auth login`.
  Result<session::Session> session = session::login_with_password(context, password.view(), {}, store);
  if (!session) return std::unexpected(StartError(std::move(session).error()));
  // Others can share with this account only once its sharing key is published.
  if (const auto line = core::sharing::publish_own_sharing_key(*session))
    print_diagnostic(err, *line);  // the cause carries the service's text
  print_line(err, "korvella-mcp: vault unlocked; serving MCP over stdio (read + write).");
  return serve_stdio(std::move(*session), store);
  // `password` wipes itself as it goes out of scope, on every path.
}

StartResult run_mcp_as_agent(const session::AccountContext& context, std::string_view agent_id,
                             platform::CredentialStore& store, std::ostream& err) {
  print_line(err, fmt::format("korvella-mcp {}: running as agent {} at {} \u2026", build::k_version_text, agent_id,
                              context.api_url));
  Result<session::Session> session = session::open_agent(context, agent_id, store);
  if (!session) return std::unexpected(StartError(std::move(session).error()));
  print_line(err, "korvella-mcp: agent profile loaded; serving MCP over stdio (read + write where granted).");
  return serve_stdio(std::move(*session), store);
}

StartResult start_mcp(const session::AccountContext& context, const std::optional<std::string>& agent_id,
                      platform::CredentialStore& store, std::ostream& err) {
  if (agent_id) {
    // An agent needs no password; the variable goes all the same, as nothing
    // in a long-lived server should keep it.
    platform::erase_env_var(session::k_env_password);
    return run_mcp_as_agent(context, *agent_id, store, err);
  }
  Result<SecretString> password = session::resolve_account_password(store, context.email, std::nullopt);
  platform::erase_env_var(session::k_env_password);
  if (!password) return std::unexpected(StartError(std::move(password).error()));
  return run_mcp(context, std::move(*password), store, err);
}

StartResult serve_stdio(session::Session session, platform::CredentialStore& store) {
  // A client that closes its end must not kill the server mid-answer: a
  // failed write is only a lost line.
  std::signal(SIGPIPE, SIG_IGN);
  std::shared_ptr<McpServer> server = new_mcp_server(std::move(session), store);
  auto ended = serve_connection(server, STDIN_FILENO, STDOUT_FILENO);
  if (!ended) return std::unexpected(StartError::serving(std::move(ended).error()));
  if (!ended->clean) {
    // Requests still ran at the drain limit, on threads that use the session
    // and the credential store. Tearing those down under them (static
    // destructors, the session's wiping) could crash the exit, so the
    // process ends here, as the service has.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return {};
}

}  // namespace korvella::mcp
