/*
 * Picks what the program does from its first argument: serve MCP, store the account password, or
 * print the version or usage. Both working commands start with config_from_env() and pass failures
 * up as a ProgramError; finish() turns the result into an exit status, printing an error through
 * diagnostic() on the way. Version and usage requests return 0 without reading the environment.
 */
#include "mcp/mcp_program.hpp"

#include <fmt/format.h>

#include <optional>
#include <ostream>
#include <variant>

#include "base/build_info.hpp"
#include "base/diagnostics.hpp"
#include "base/text.hpp"
#include "mcp/server_start.hpp"
#include "platform/environment.hpp"
#include "session/account_context.hpp"
#include "session/account_password.hpp"
#include "session/credential_store_factory.hpp"
#include "session/environment.hpp"

namespace korvella::mcp {
namespace {

// A failure of the program's own checks, shown like an I/O error of kind InvalidInput.
struct InvalidInput {
  std::string message;
};

using ProgramError = std::variant<CliError, StartError, InvalidInput>;

std::string diagnostic(const ProgramError& error) {
  if (const auto* e = std::get_if<CliError>(&error)) return e->debug();
  if (const auto* e = std::get_if<StartError>(&error)) return e->debug();
  // Doubled braces print as single ones, and {:?} quotes and escapes the message, so a quote or
  // line feed in an argument stays visible on one line.
  return fmt::format("Custom {{ kind: InvalidInput, error: {:?} }}", std::get<InvalidInput>(error).message);
}

void print_usage(std::ostream& err) {
  err << "Usage:\n"
      << "  korvella-mcp\n"
      << "  korvella-mcp store-password\n"
      << "\n"
      << "Version:\n"
      << "  " << build::k_version_text << "\n"
      << "\n"
      << "Environment:\n"
      << "  KORVELLA_API_URL        API base URL, default " << build::k_default_api_url << "\n"
      << "  KORVELLA_EMAIL          account email, required\n"
      << "  KORVELLA_PASSWORD       one-time setup password or env fallback\n"
      << "  KORVELLA_AGENT_PROFILE  run as this agent id (token + key from keychain; no password)\n";
}

// The account from the environment alone: the address when it holds more than
// white space (else the built-in one), the e-mail whenever it is set.
std::expected<session::AccountContext, CliError> config_from_env() {
  std::optional<std::string> url = platform::env_var(session::k_env_api_url);
  if (!url || is_blank(*url)) url = build::k_default_api_url;
  std::optional<std::string> email = platform::env_var(session::k_env_email);
  // Only an unset variable stops here; an empty one goes on to new_account_context().
  if (!email) return std::unexpected(CliError::config("KORVELLA_EMAIL is not set"));
  return session::new_account_context(*url, *email);
}

std::expected<void, ProgramError> serve(std::ostream& err) {
  auto context = config_from_env();
  if (!context) return std::unexpected(context.error());
  std::optional<std::string> agent = platform::env_var(session::k_env_agent_profile);
  // Set but empty counts as unset, so start_mcp() gets no agent id.
  if (agent && agent->empty()) agent.reset();
  // Unlike in store_password(), no failure is checked here and the run goes on to start_mcp().
  // McpServer keeps a pointer to the store it is given, so this one has to stay alive while the
  // server runs.
  auto store = session::open_credential_store_or_unreachable();
  if (auto served = start_mcp(*context, agent, *store, err); !served) return std::unexpected(served.error());
  return {};
}

std::expected<void, ProgramError> store_password(std::ostream& err) {
  auto context = config_from_env();
  if (!context) return std::unexpected(context.error());
  std::optional<std::string> from_env = platform::env_var(session::k_env_password);
  // Removed before the value is checked, so the password leaves the environment even when the
  // command fails afterwards.
  platform::erase_env_var(session::k_env_password);
  if (!from_env || from_env->empty())
    return std::unexpected(InvalidInput{"KORVELLA_PASSWORD must be set for this one-time setup command"});
  SecretString password(*from_env);
  // The plain copy is overwritten only once password is built from it; the other order would lose
  // the password.
  wipe(from_env->data(), from_env->size());

  auto store = session::open_credential_store();
  if (!store) return std::unexpected(CliError::config("keychain unavailable: " + store.error().message()));
  if (auto stored = session::store_account_password(**store, context->email, password.view()); !stored)
    return std::unexpected(stored.error());
  // The file store is named for what it is, plaintext files, as `auth login` names it.
  err << "korvella-mcp: stored account password in " << (*store)->location() << " for " << context->email
      << '\n';
  return {};
}

int finish(const std::expected<void, ProgramError>& result, std::ostream& err) {
  if (result) return 0;
  print_diagnostic(err, "Error: " + diagnostic(result.error()));
  return 1;
}

}  // namespace

int mcp_server_main(std::span<const std::string> args, std::ostream& err) {
  if (args.empty()) return finish(serve(err), err);
  // front() needs at least one argument, which the empty case above ensures.
  const std::string& first = args.front();
  if (first == "-V" || first == "--version") {
    err << "korvella-mcp " << build::k_version_text << '\n';
    return 0;
  }
  if (first == "-h" || first == "--help") {
    print_usage(err);
    return 0;
  }
  if (first == "store-password") return finish(store_password(err), err);
  // An unknown argument, the empty text included, fails with status 1 instead of falling back to
  // serving.
  return finish(std::unexpected(InvalidInput{"unknown korvella-mcp argument: " + first}), err);
}

}  // namespace korvella::mcp
