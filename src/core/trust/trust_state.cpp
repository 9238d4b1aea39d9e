#include "core/trust/trust_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"

namespace korvella::core::trust {
namespace {

constexpr std::string_view k_learnt = "the keys and key epochs this device checks";

thread_local CommandTrust* t_command = nullptr;

std::filesystem::path path_of(const session::Session& session, const TrustFile& file) {
  return trust_file_path(session, file).value_or(file.name);
}

std::shared_ptr<KnownTrust> known_for(const session::Session& session) {
  CommandTrust* command = CommandTrust::current();
  if (command == nullptr || !session.state_dir) return std::make_shared<KnownTrust>();
  return command->known(*session.state_dir);
}

// A line for each later key an earlier build noted at an epoch that had one
// already, said by the write that drops them, and so once.
void tell_dropped(const std::filesystem::path& path, const std::vector<DroppedLedgerKey>& dropped) {
  for (const auto& line : dropped) {
    const auto& key = line.key;
    const std::string resource = key.kind.empty() ? key.resource_id : key.kind + ":" + key.resource_id;
    print_diagnostic(
        fmt::format("korvella: dropped line {} of {} ({} epoch {}, fingerprint {}): line {} holds that "
                    "epoch's key already, "
                    "and an epoch has one key",
                    line.line, path.string(), resource, key.epoch, key.fingerprint, line.kept_line));
  }
}

void print_unwritten(const UnwrittenTrustFile& unwritten) {
  print_diagnostic(fmt::format("korvella: could not update {} ({}); the keys this command opened are not remembered",
                               unwritten.path.string(), unwritten.reason));
}

}  // namespace

void tell_unwritten(const session::Session& session, const UnwrittenTrustFile& unwritten) {
  if (!std::exchange(known_for(session)->told_unwritten, true)) print_unwritten(unwritten);
}

CommandTrust::CommandTrust() : m_outer(std::exchange(t_command, this)) {}

CommandTrust::~CommandTrust() { t_command = m_outer; }

CommandTrust* CommandTrust::current() { return t_command; }

std::shared_ptr<KnownTrust> CommandTrust::known(const std::filesystem::path& folder) {
  auto& known = m_known[folder];
  if (!known) known = std::make_shared<KnownTrust>();
  return known;
}

TrustState::TrustState(const session::Session& session) : m_session(&session), m_known(known_for(session)) {}

std::filesystem::path TrustState::peer_keys_path() const { return path_of(*m_session, k_peer_keys_file); }
std::filesystem::path TrustState::key_epochs_path() const { return path_of(*m_session, k_key_epochs_file); }
std::filesystem::path TrustState::pending_keys_path() const {
  return path_of(*m_session, k_pending_keys_file);
}

Result<const PeerPins*> TrustState::pins() {
  auto& pins = m_known->pins;
  if (!pins) {
    TRY_ASSIGN(const auto text, read_trust_file(*m_session, k_peer_keys_file));
    if (text) {
      TRY_ASSIGN(pins, read_peer_pins(peer_keys_path(), *text));
    } else {
      pins.emplace();
    }
    (void)merge_peer_pins(*pins, m_new_pins, peer_keys_path());
  }
  return &*pins;
}

Result<const KeyLedger*> TrustState::ledger() {
  auto& ledger = m_known->ledger;
  if (!ledger) {
    TRY_ASSIGN(auto read, read_trust_file_stamped(*m_session, k_key_epochs_file));
    if (read) {
      // Lines are added only after a whole last line: after an unfinished one
      // the next write replaces the file, which drops it.
      if (read->text.empty() || read->text.back() == '\n') m_known->ledger_read_as = read->stamp;
      TRY_ASSIGN(ledger, read_key_ledger(key_epochs_path(), std::move(read->text)));
    } else {
      ledger.emplace();
    }
    for (const auto& key : m_new_keys) ledger->add(key);
  }
  return &*ledger;
}

Result<const std::vector<PendingKey>*> TrustState::pending_keys() {
  auto& keys = m_known->pending_keys;
  if (!keys) {
    TRY_ASSIGN(const auto text, read_trust_file(*m_session, k_pending_keys_file));
    TRY_ASSIGN(keys, read_pending_keys(pending_keys_path(), text));
    for (const auto& key : m_new_pending)
      if (std::ranges::find(*keys, key) == keys->end()) keys->push_back(key);
  }
  return &*keys;
}

void TrustState::pin_all(PeerPins added) {
  if (!keeps_trust()) return;
  // The checks ran against these pins: merging what they allowed cannot clash.
  if (m_known->pins) {
    const auto changed = merge_peer_pins(*m_known->pins, added, peer_keys_path());
    if (changed && !*changed) return;  // pinned already
  }
  (void)merge_peer_pins(m_new_pins, added, peer_keys_path());
  m_new_pinned = true;
}

void TrustState::pin(AccountPin pin) {
  PeerPins added;
  added.accounts.push_back(std::move(pin));
  pin_all(std::move(added));
}

void TrustState::pin(EmailPin pin) {
  PeerPins added;
  added.emails.push_back(std::move(pin));
  pin_all(std::move(added));
}

void TrustState::pin(ResourcePin pin) {
  PeerPins added;
  added.resources.push_back(std::move(pin));
  pin_all(std::move(added));
}

void TrustState::pin(AgentPin pin) {
  PeerPins added;
  added.agents.push_back(std::move(pin));
  pin_all(std::move(added));
}

bool TrustState::learn_key(const LedgerKey& key) {
  // An id that cannot stand in a line is not noted: it would write a line of
  // the service's choosing.
  if (!keeps_trust() || !is_trust_id(key.resource_id)) return false;
  if (m_known->ledger && !m_known->ledger->add(key)) return false;  // noted already
  m_new_keys.push_back(key);
  m_new_noted = true;
  return true;
}

void TrustState::note_key(LedgerKey key) {
  if (learn_key(key)) m_new_made = m_new_made || key.made;
}

void TrustState::note_taken(LedgerKey key) {
  key.made = true;
  m_new_taken = learn_key(key) || m_new_taken;
}

void TrustState::note_pending(PendingKey key) {
  if (!keeps_trust() || !is_trust_id(key.resource_id)) return;
  if (auto& known = m_known->pending_keys; known && std::ranges::find(*known, key) == known->end())
    known->push_back(key);
  m_new_pending.push_back(std::move(key));
  m_new_made = true;  // the note is all that keeps the key until the service takes it
}

bool TrustState::ledger_holds_epoch_of(const PendingKey& key) const {
  if (m_known->ledger) return m_known->ledger->at(key.kind, key.resource_id, key.epoch) != nullptr;
  return std::ranges::any_of(m_new_keys, [&](const LedgerKey& noted) {
    return noted.kind == key.kind && noted.resource_id == key.resource_id && noted.epoch == key.epoch;
  });
}

bool TrustState::holds_settled_pending() const {
  const auto& known = m_known->pending_keys;
  return known &&
         std::ranges::any_of(*known, [&](const PendingKey& key) { return ledger_holds_epoch_of(key); });
}

std::optional<TrustFileExtension> TrustState::ledger_extension() const {
  const auto& known = *m_known;
  if (!known.ledger || !known.ledger_read_as || !known.ledger->dropped().empty()) return std::nullopt;
  // A key marked made, or one taking another's place, changes a line: the file is written anew.
  for (const auto& key : m_new_keys)
    if (known.ledger->read_from_file(key)) return std::nullopt;
  return TrustFileExtension{*known.ledger_read_as, key_ledger_lines(m_new_keys)};
}

void TrustState::tell_once(std::string line) {
  if (m_known->told.contains(line)) return;
  print_diagnostic(line);
  m_known->told.insert(std::move(line));
}

void TrustState::witness(PendingKey key) {
  if (!witnessed(key)) m_known->witnessed.push_back(std::move(key));
}

bool TrustState::witnessed(const PendingKey& key) const {
  return std::ranges::find(m_known->witnessed, key) != m_known->witnessed.end();
}

std::string TrustState::refusal_once(std::string cause, std::string text) {
  return m_known->refusals.try_emplace(std::move(cause), std::move(text)).first->second;
}

Result<void> TrustState::commit(IfUnwritable if_unwritable) { return write(if_unwritable, false); }

Result<void> TrustState::commit_with_ledger_written() { return write(IfUnwritable::stop, true); }

Result<void> TrustState::write(IfUnwritable if_unwritable, bool rewrite_ledger) {
  // A pending note goes once the ledger holds a key at its epoch: the ledger
  // decides that epoch from then on.
  const bool settles_pending = m_new_taken || holds_settled_pending();
  const bool notes_pending = !m_new_pending.empty();
  if (!m_new_pinned && !m_new_noted && !rewrite_ledger && !notes_pending && !settles_pending) return {};
  const auto pins_path = peer_keys_path();
  const auto epochs_path = key_epochs_path();
  const auto pending_path = pending_keys_path();
  std::vector<DroppedLedgerKey> dropped;
  // Each file is read again under the lock and only written when what was
  // learnt is new to it.
  std::vector<TrustFileUpdate> updates;
  if (m_new_pinned) {
    updates.push_back({&k_peer_keys_file,
                       [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
                         PeerPins pins;
                         if (text) {
                           TRY_ASSIGN(pins, read_peer_pins(pins_path, *text));
                         }
                         TRY_ASSIGN(const bool changed, merge_peer_pins(pins, m_new_pins, pins_path));
                         if (!changed) return text;
                         return std::optional(write_peer_pins(pins));
                       }});
  }
  // A key noted as pending goes to the ledger once the service takes it: the
  // same commit finds out that the ledger can be written, adding what it has
  // (or nothing) at its end, or writing it whole.
  if (m_new_noted || rewrite_ledger || notes_pending) {
    updates.push_back({&k_key_epochs_file,
                       // Changed since this command read it (another program noted keys),
                       // or a line changes: read again, merged, written whole.
                       [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
                         KeyLedger ledger;
                         if (text) {
                           TRY_ASSIGN(ledger, read_key_ledger(epochs_path, *text));
                         }
                         bool changed = false;
                         for (const auto& key : m_new_keys) changed = ledger.add(key) || changed;
                         if (!changed && !rewrite_ledger) return text;
                         dropped = ledger.dropped();
                         return std::optional(write_key_ledger(ledger));
                       },
                       rewrite_ledger || notes_pending, rewrite_ledger ? std::nullopt : ledger_extension()});
  }
  std::optional<std::vector<PendingKey>> pending_written;
  if (notes_pending || settles_pending) {
    updates.push_back({&k_pending_keys_file,
                       [&](const std::optional<std::string>& text) -> Result<std::optional<std::string>> {
                         TRY_ASSIGN(auto keys, read_pending_keys(pending_path, text));
                         for (const auto& key : m_new_pending)
                           if (std::ranges::find(keys, key) == keys.end()) keys.push_back(key);
                         std::erase_if(keys,
                                       [&](const PendingKey& key) { return ledger_holds_epoch_of(key); });
                         auto after = write_pending_keys(keys);
                         pending_written = std::move(keys);
                         return after;
                       }});
  }
  TRY_ASSIGN(auto unwritten, try_update_trust_files(*m_session, k_learnt, updates));
  if (unwritten) {
    if (if_unwritable == IfUnwritable::stop || m_new_made)
      return std::unexpected(std::move(unwritten->error));
    if (!std::exchange(m_known->told_unwritten, true)) print_unwritten(*unwritten);
  } else {
    tell_dropped(epochs_path, dropped);
    // The file is another now: a later change reads it again. (A ledger only
    // found writable for a pending key may have been written whole: a later
    // extension then finds it another by its stamp.)
    if (m_new_noted || rewrite_ledger) m_known->ledger_read_as.reset();
    if (pending_written) m_known->pending_keys = std::move(pending_written);
  }
  m_new_pins = {};
  m_new_keys = {};
  m_new_pending = {};
  m_new_pinned = m_new_noted = m_new_made = m_new_taken = false;
  return {};
}

}  // namespace korvella::core::trust
