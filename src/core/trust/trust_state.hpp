#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/trust/key_ledger.hpp"
#include "core/trust/peer_pins.hpp"
#include "session/session.hpp"

// What this machine trusts, as one operation sees it: the pins and the key
// ledger, each read once when first needed, with what the operation learns on
// top. `commit` writes what was learnt, under the folder's lock and merged
// with what the files hold by then, so parallel commands keep every line; an
// operation commits before it seals anything that relies on it.
//
// Without a configuration folder nothing is read or kept: the checks that need
// no memory (a key served under two epochs at once) still hold, and the
// questions that need one (sealing to a person, advancing a key) refuse.
namespace korvella::core::trust {

class TrustState {
 public:
  explicit TrustState(const session::Session& session) : m_session(&session) {}

  bool keeps_trust() const { return m_session->state_dir.has_value(); }
  const session::Session& session() const { return *m_session; }

  // Where each file is (or would be) kept, for messages.
  std::filesystem::path peer_keys_path() const;
  std::filesystem::path key_epochs_path() const;

  [[nodiscard]] Result<const PeerPins*> pins();
  [[nodiscard]] Result<const KeyLedger*> ledger();

  // Learnt by this operation; nothing is kept without a folder.
  void pin(AccountPin pin);
  void pin(EmailPin pin);
  void pin(ResourcePin pin);
  void pin(AgentPin pin);
  void note_key(LedgerKey key);

  // Writes what was learnt since the last commit.
  [[nodiscard]] Result<void> commit();

 private:
  const session::Session* m_session;
  std::optional<PeerPins> m_pins;
  std::optional<KeyLedger> m_ledger;
  PeerPins m_new_pins;
  KeyLedger m_new_keys;
  bool m_learnt = false;
};

}  // namespace korvella::core::trust
