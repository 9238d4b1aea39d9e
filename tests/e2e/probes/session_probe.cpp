// Opens a session the way every service command of `korvella` does, and reports
// what it holds (never a secret): the end-to-end tests drive the session
// opening through it, against the simulator, before commands that use a session
// exist. Arguments: the account flags (--api-url, --email, --agent),
// --refresh, which renews the tokens once after the opening, and --list-tasks,
// which then reads every page of the task listing and prints the task ids in
// listing order.
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "cli/dispatch.hpp"
#include "cli/session_access.hpp"
#include "core/view/task_order.hpp"
#include "endpoints/task_listing.hpp"
#include "session/session.hpp"
#include "session/token_session.hpp"

namespace {

using korvella::ExitResult;
using korvella::cli::GlobalArgs;

korvella::Result<void> list_tasks(korvella::session::Session& session) {
  korvella::session::TokenSessionOf tokens(session);
  auto order = [](const korvella::records::Task& a, const korvella::records::Task& b) {
    return korvella::core::view::task_listing_order(a, b) < 0;
  };
  auto tasks = korvella::endpoints::list_all_tasks(tokens, order);
  if (!tasks) return std::unexpected(std::move(tasks).error());
  for (const auto& task : *tasks) std::cout << "task: " << task.id << "\n";
  return {};
}

struct Options {
  bool renew = false;
  bool list = false;
};

ExitResult probe(const GlobalArgs& globals, Options options) {
  auto opened = korvella::cli::open_session(globals);
  if (!opened) return std::unexpected(std::move(opened).error());
  korvella::session::Session& session = opened->session;
  std::cout << "account: " << opened->context.email << "\n"
            << "agent: " << (session.is_agent() ? "yes" : "no") << "\n"
            << "dek bytes: " << session.dek.size() << "\n"
            << "key material: " << (session.key_material ? "yes" : "no") << "\n"
            << "token type: " << session.tokens.token_type << "\n"
            << "expires in: " << session.tokens.expires_in << "\n";
  if (options.renew) {
    if (auto renewed = korvella::session::refresh(session); !renewed) return std::unexpected(renewed.error());
    std::cout << "refreshed token type: " << session.tokens.token_type << "\n";
  }
  if (options.list) {
    if (auto listed = list_tasks(session); !listed) return std::unexpected(listed.error());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  GlobalArgs globals;
  Options options;
  const std::span<char*> args(argv + 1, static_cast<std::size_t>(argc - 1));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--refresh")
      options.renew = true;
    else if (arg == "--list-tasks")
      options.list = true;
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
  return korvella::cli::exit_code_for(probe(globals, options));
}
