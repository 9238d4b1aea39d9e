#include "core/trust/trust_state.hpp"

#include <array>

#include "base/try.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"

namespace korvella::core::trust {
namespace {

constexpr std::string_view k_learnt = "the keys and key epochs this device checks";

std::filesystem::path path_of(const session::Session& session, const TrustFile& file) {
  return trust_file_path(session, file).value_or(file.name);
}

}  // namespace

std::filesystem::path TrustState::peer_keys_path() const { return path_of(*m_session, k_peer_keys_file); }
std::filesystem::path TrustState::key_epochs_path() const { return path_of(*m_session, k_key_epochs_file); }

Result<const PeerPins*> TrustState::pins() {
  if (!m_pins) {
    TRY_ASSIGN(const auto text, read_trust_file(*m_session, k_peer_keys_file));
    if (text) {
      TRY_ASSIGN(m_pins, read_peer_pins(peer_keys_path(), *text));
    } else {
      m_pins.emplace();
    }
    (void)merge_peer_pins(*m_pins, m_new_pins, peer_keys_path());
  }
  return &*m_pins;
}

Result<const KeyLedger*> TrustState::ledger() {
  if (!m_ledger) {
    TRY_ASSIGN(const auto text, read_trust_file(*m_session, k_key_epochs_file));
    if (text) {
      TRY_ASSIGN(m_ledger, read_key_ledger(key_epochs_path(), *text));
    } else {
      m_ledger.emplace();
    }
    for (const auto& key : m_new_keys.keys()) m_ledger->add(key);
  }
  return &*m_ledger;
}

void TrustState::pin(AccountPin pin) {
  if (!keeps_trust()) return;
  PeerPins added;
  added.accounts.push_back(std::move(pin));
  // The checks ran against these pins: merging what they allowed cannot clash.
  if (m_pins) (void)merge_peer_pins(*m_pins, added, peer_keys_path());
  (void)merge_peer_pins(m_new_pins, added, peer_keys_path());
  m_learnt = true;
}

void TrustState::pin(EmailPin pin) {
  if (!keeps_trust()) return;
  PeerPins added;
  added.emails.push_back(std::move(pin));
  if (m_pins) (void)merge_peer_pins(*m_pins, added, peer_keys_path());
  (void)merge_peer_pins(m_new_pins, added, peer_keys_path());
  m_learnt = true;
}

void TrustState::pin(ResourcePin pin) {
  if (!keeps_trust()) return;
  PeerPins added;
  added.resources.push_back(std::move(pin));
  if (m_pins) (void)merge_peer_pins(*m_pins, added, peer_keys_path());
  (void)merge_peer_pins(m_new_pins, added, peer_keys_path());
  m_learnt = true;
}

void TrustState::pin(AgentPin pin) {
  if (!keeps_trust()) return;
  PeerPins added;
  added.agents.push_back(std::move(pin));
  if (m_pins) (void)merge_peer_pins(*m_pins, added, peer_keys_path());
  (void)merge_peer_pins(m_new_pins, added, peer_keys_path());
  m_learnt = true;
}

void TrustState::note_key(LedgerKey key) {
  // An id that cannot stand in a line is not noted: it would write a line of
  // the service's choosing.
  if (!keeps_trust() || !is_trust_id(key.resource_id)) return;
  if (m_ledger) m_ledger->add(key);
  m_new_keys.add(std::move(key));
  m_learnt = true;
}

Result<void> TrustState::commit() {
  if (!m_learnt) return {};
  const auto pins_path = peer_keys_path();
  const auto epochs_path = key_epochs_path();
  // Each file is read again under the lock and only written when what was
  // learnt is new to it.
  const std::array<TrustFileUpdate, 2> updates{
      TrustFileUpdate{&k_peer_keys_file,
                      [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
                        PeerPins pins;
                        if (text) {
                          TRY_ASSIGN(pins, read_peer_pins(pins_path, *text));
                        }
                        TRY_ASSIGN(const bool changed, merge_peer_pins(pins, m_new_pins, pins_path));
                        if (!changed) return text;
                        return std::optional(write_peer_pins(pins));
                      }},
      TrustFileUpdate{&k_key_epochs_file,
                      [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
                        KeyLedger ledger;
                        if (text) {
                          TRY_ASSIGN(ledger, read_key_ledger(epochs_path, *text));
                        }
                        bool changed = false;
                        for (const auto& key : m_new_keys.keys()) changed = ledger.add(key) || changed;
                        if (!changed) return text;
                        return std::optional(write_key_ledger(ledger));
                      }},
  };
  TRY(update_trust_files(*m_session, k_learnt, updates));
  m_new_pins = {};
  m_new_keys = {};
  m_learnt = false;
  return {};
}

}  // namespace korvella::core::trust
