// Opens a session the way every service command of `korvella` does, and reports
// what it holds (never a secret): the end-to-end tests drive the session
// opening through it, against the simulator, before commands that use a session
// exist. Arguments: the account flags (--api-url, --email, --agent) and
// --refresh, which renews the tokens once after the opening.
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "cli/dispatch.hpp"
#include "cli/session_access.hpp"
#include "session/session.hpp"

namespace {

using korvella::ExitResult;
using korvella::cli::GlobalArgs;

ExitResult probe(const GlobalArgs& globals, bool renew) {
  auto opened = korvella::cli::open_session(globals);
  if (!opened) return std::unexpected(std::move(opened).error());
  korvella::session::Session& session = opened->session;
  std::cout << "account: " << opened->context.email << "\n"
            << "agent: " << (session.is_agent() ? "yes" : "no") << "\n"
            << "dek bytes: " << session.dek.size() << "\n"
            << "key material: " << (session.key_material ? "yes" : "no") << "\n"
            << "token type: " << session.tokens.token_type << "\n"
            << "expires in: " << session.tokens.expires_in << "\n";
  if (renew) {
    if (auto renewed = korvella::session::refresh(session); !renewed) return std::unexpected(renewed.error());
    std::cout << "refreshed token type: " << session.tokens.token_type << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  GlobalArgs globals;
  bool renew = false;
  const std::span<char*> args(argv + 1, static_cast<std::size_t>(argc - 1));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--refresh")
      renew = true;
    else if (arg == "--email" && has_value)
      globals.email = args[++i];
    else if (arg == "--api-url" && has_value)
      globals.api_url = args[++i];
    else if (arg == "--agent" && has_value)
      globals.agent = args[++i];
    else {
      std::cerr << "session_probe: unexpected argument " << arg << "\n";
      return 2;
    }
  }
  return korvella::cli::exit_code_for(probe(globals, renew));
}
