/*
 * Sends each warning to the trust state and stores it in the innermost live CommandWarnings of the
 * calling thread, found through a thread-local pointer.
 */
#include "core/trust/key_warnings.hpp"

#include <algorithm>
#include <utility>

namespace korvella::core::trust {
namespace {

thread_local CommandWarnings* t_warnings = nullptr;

}  // namespace

CommandWarnings::CommandWarnings() : m_outer(std::exchange(t_warnings, this)) {}

// Scopes must end in reverse order of construction, on their own thread, since each puts back the
// pointer it displaced.
CommandWarnings::~CommandWarnings() { t_warnings = m_outer; }

void warn_once(TrustState& trust, std::string text) {
  trust.tell_once("korvella: warning: " + text);
  if (t_warnings == nullptr) return;
  auto& kept = t_warnings->m_warnings;
  if (std::ranges::find(kept, text) == kept.end()) kept.push_back(std::move(text));
}

}  // namespace korvella::core::trust
