#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/trust/key_ledger.hpp"
#include "core/trust/peer_pins.hpp"
#include "core/trust/pending_keys.hpp"
#include "core/trust/trust_files.hpp"
#include "session/session.hpp"

// What this machine trusts, as an operation sees it: the pins and the key
// ledger, with what the operation learns on top. `commit` writes what was
// learnt, under the folder's lock and merged with what the files hold by then,
// so parallel commands keep every line; an operation commits before it seals
// anything that relies on it.
//
// Each file is read once per command, when first needed: the operations of one
// command (a run of korvella, a tool call of korvella-mcp) share what was read
// through the command's `CommandTrust`, and what each of them notes is seen by
// the ones after it. A file is written only when something new is noted.
//
// Without a configuration folder nothing is read or kept: the checks that need
// no memory (a key served under two epochs at once) still hold, and the
// questions that need one (sealing to a person, advancing a key) refuse.
namespace korvella::core::trust {

// The trust files as one command knows them: each read once, with every pin
// and key the command noted since.
struct KnownTrust {
  std::optional<PeerPins> pins;
  std::optional<KeyLedger> ledger;
  // The stamp of the ledger file `ledger` was read from, until this command
  // writes it: a change that finds the file so only adds lines at its end,
  // without reading it again.
  std::optional<platform::FileStamp> ledger_read_as;
  std::optional<std::vector<PendingKey>> pending_keys;
  bool told_unwritten = false;  // the line about a file that could not be written, said once
  std::set<std::string> told;   // the lines `TrustState::tell_once` said
  std::vector<PendingKey> witnessed;            // see `TrustState::witness`
  std::map<std::string, std::string> refusals;  // see `TrustState::refusal_once`
};

// One command's trust. While it lives, the TrustStates made on this thread for
// the same folder share one KnownTrust; a TrustState made with none reads the
// files for itself. Commands nest: the inner one holds until it ends.
class CommandTrust {
 public:
  CommandTrust();
  ~CommandTrust();
  CommandTrust(const CommandTrust&) = delete;
  CommandTrust& operator=(const CommandTrust&) = delete;

  // The command's running one on this thread, if any.
  static CommandTrust* current();
  std::shared_ptr<KnownTrust> known(const std::filesystem::path& folder);

 private:
  CommandTrust* m_outer;
  std::map<std::filesystem::path, std::shared_ptr<KnownTrust>> m_known;
};

// Says on standard error, once per command, that `unwritten` could not be
// written and what was opened is not remembered; the command goes on.
void tell_unwritten(const session::Session& session, const UnwrittenTrustFile& unwritten);

// What a commit does when the system does not let it write the files (a
// read-only folder, a full disk).
enum class IfUnwritable {
  // Stops with the file's error: what was noted must be kept before anything
  // relies on it (a key made here, a person sealed to).
  stop,
  // Says so once per command on standard error and goes on: the keys a read,
  // or a write that makes no key, opened are checked all the same and only
  // not remembered. A key made here is never let go this way.
  tell,
};

class TrustState {
 public:
  explicit TrustState(const session::Session& session);

  bool keeps_trust() const { return m_session->state_dir.has_value(); }
  const session::Session& session() const { return *m_session; }

  // Where each file is (or would be) kept, for messages.
  std::filesystem::path peer_keys_path() const;
  std::filesystem::path key_epochs_path() const;
  std::filesystem::path pending_keys_path() const;

  [[nodiscard]] Result<const PeerPins*> pins();
  [[nodiscard]] Result<const KeyLedger*> ledger();
  // The keys a first share made here that the service has not been seen to
  // take (pending_keys.hpp), in the file's order.
  [[nodiscard]] Result<const std::vector<PendingKey>*> pending_keys();

  // Learnt by this operation; nothing is kept without a folder, and what the
  // files (or the command) already hold is not learnt again.
  void pin(AccountPin pin);
  void pin(EmailPin pin);
  void pin(ResourcePin pin);
  void pin(AgentPin pin);
  void note_key(LedgerKey key);
  // A key made here, kept as pending before it is sent. The commit that writes
  // it stops when it cannot (whatever it is asked), and finds out too that the
  // ledger, where the key goes once the service takes it, can be written.
  void note_pending(PendingKey key);
  // A key made here that the service was seen to take, noted as made. Its
  // pending note keeps it until this is written, so a commit that cannot write
  // it may go on (IfUnwritable::tell): a later command notes it. The commit
  // that writes it lets go of the pending notes of its epoch.
  void note_taken(LedgerKey key);

  // Says `line` on standard error, once per command: why a read set a
  // resource aside, or that it used keys it does not note.
  void tell_once(std::string line);

  // For the rest of the command: the resource's own sealed content opened
  // under the ring the service gives, whose key at `key.epoch` (of
  // fingerprint `key.fingerprint`) another device made in place of the one
  // pending here (minted_keys.hpp).
  void witness(PendingKey key);
  bool witnessed(const PendingKey& key) const;

  // The text of the first refusal this command made for `cause` (what
  // decided it: a resource and the lines that refuse it), else `text`: a
  // resource read twice in one command, each time served another key, is
  // refused in the same words, and said once.
  std::string refusal_once(std::string cause, std::string text);

  // Writes what was learnt since the last commit.
  [[nodiscard]] Result<void> commit(IfUnwritable if_unwritable = IfUnwritable::stop);
  // The same, with the key ledger written even when nothing in it changed: a
  // command that notes a key only once the service took it (an advance) finds
  // out so, before it sends anything, that the ledger cannot be written.
  [[nodiscard]] Result<void> commit_with_ledger_written();

 private:
  void pin_all(PeerPins added);
  std::optional<TrustFileExtension> ledger_extension() const;
  bool learn_key(const LedgerKey& key);
  bool ledger_holds_epoch_of(const PendingKey& key) const;
  bool holds_settled_pending() const;
  [[nodiscard]] Result<void> write(IfUnwritable if_unwritable, bool rewrite_ledger);

  const session::Session* m_session;
  std::shared_ptr<KnownTrust> m_known;
  PeerPins m_new_pins;
  std::vector<LedgerKey> m_new_keys;
  std::vector<PendingKey> m_new_pending;
  bool m_new_pinned = false;
  bool m_new_noted = false;
  bool m_new_made = false;
  bool m_new_taken = false;
};

}  // namespace korvella::core::trust
