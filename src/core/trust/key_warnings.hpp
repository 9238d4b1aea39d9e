#pragma once

#include <string>
#include <vector>

#include "core/trust/trust_state.hpp"

// Warnings of keys a command used without noting them (keys no grant's
// material vouched for). Each is said once on standard error and kept for the
// command's answer too: a tool call of korvella-mcp carries them beside its
// value, since a host may never show the server's standard error.
namespace korvella::core::trust {

// The warnings one command gave, while it lives, on this thread. Commands
// nest: the inner one keeps what is said until it ends.
class CommandWarnings {
 public:
  CommandWarnings();
  ~CommandWarnings();
  CommandWarnings(const CommandWarnings&) = delete;
  CommandWarnings& operator=(const CommandWarnings&) = delete;

  // Each text once, in the order said.
  const std::vector<std::string>& warnings() const { return m_warnings; }

 private:
  friend void warn_once(TrustState& trust, std::string text);

  CommandWarnings* m_outer;
  std::vector<std::string> m_warnings;
};

// "korvella: warning: {text}" on standard error, once per command, with the
// text kept by the command's CommandWarnings when it has one.
void warn_once(TrustState& trust, std::string text);

}  // namespace korvella::core::trust
