/*
 * Keeps the invite seals sent from here as notes in one file and finds, replaces or drops them by
 * account and invite. The text functions convert between the file's JSON and PendingSeal values,
 * and k_seal_notes passes them to the shared note helpers that read and change the file. The task
 * and the claimer are carried along as what the note tells, not as part of what identifies it.
 */
#include "core/trust/pending_seals.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/try.hpp"
#include "core/trust/note_files.hpp"

namespace korvella::core::trust {
namespace {

// A note as the file spells it; seals_of moves the fields into a PendingSeal in this same order.
struct PendingSealEntry {
  std::string account;
  std::string invite_id;
  std::string task_id;
  std::string claimer_user_id;
};

struct PendingSealsDocument {
  std::vector<PendingSealEntry> pending_invite_seals;
};

const json::RecordTable& record_table(json::Tag<PendingSealEntry>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&PendingSealEntry::account>("account", required),
      json::field<&PendingSealEntry::invite_id>("inviteId", required),
      json::field<&PendingSealEntry::task_id>("taskId", required),
      json::field<&PendingSealEntry::claimer_user_id>("claimerUserId", required),
  };
  static constexpr json::RecordTable table{"PendingInviteSeal", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<PendingSealsDocument>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&PendingSealsDocument::pending_invite_seals>("pendingInviteSeals", required),
  };
  static constexpr json::RecordTable table{"PendingInviteSeals", fields};
  return table;
}

// The task and the claimer are left out on purpose of the match: a second seal of the same invite
// to another user has to find the earlier note in order to replace it.
bool same_invite(const PendingSeal& note, std::string_view account, std::string_view invite_id) {
  return note.account == account && note.invite_id == invite_id;
}

// Without a text there are no notes; a text that does not read ends here with its error instead of
// an empty list, which would make a sent seal look as if it had never been noted.
Result<std::vector<PendingSeal>> seals_of(const session::Session& session,
                                          const std::optional<std::string>& text) {
  if (!text) return std::vector<PendingSeal>();
  TRY_ASSIGN(auto document, read_note_document<PendingSealsDocument>(session, k_pending_seals_file, *text));
  std::vector<PendingSeal> seals;
  for (auto& entry : document.pending_invite_seals) {
    seals.push_back({std::move(entry.account), std::move(entry.invite_id), std::move(entry.task_id),
                     std::move(entry.claimer_user_id)});
  }
  return seals;
}

// Each name must equal the one in the record table, where all four are required: a note written
// without its taskId could not be read back.
std::optional<std::string> seals_text(const std::vector<PendingSeal>& seals) {
  if (seals.empty()) return std::nullopt;  // the file goes with the last note
  nlohmann::json list = nlohmann::json::array();
  for (const auto& s : seals) {
    list.push_back({{"account", s.account},
                    {"inviteId", s.invite_id},
                    {"taskId", s.task_id},
                    {"claimerUserId", s.claimer_user_id}});
  }
  return nlohmann::json{{"pendingInviteSeals", std::move(list)}}.dump(2) + "\n";
}

constexpr NoteFile<PendingSeal> k_seal_notes{&k_pending_seals_file, "the invite seal it has not seen answered",
                                             &seals_of, &seals_text};

}  // namespace

// The list is a local copy, so the match can be moved out of it. The first match is enough, since
// note_pending_seal keeps one note for an account and invite.
Result<std::optional<PendingSeal>> find_pending_seal(const session::Session& session,
                                                     std::string_view account, std::string_view invite_id) {
  TRY_ASSIGN(auto seals, read_notes(session, k_seal_notes));
  for (auto& seal : seals)
    if (same_invite(seal, account, invite_id)) return std::optional(std::move(seal));
  return std::optional<PendingSeal>();
}

// Erasing before appending makes the newest note win: after a note for claimer A and then one for
// claimer B on the same invite, only B's is left, at the end of the list.
Result<void> note_pending_seal(const session::Session& session, const PendingSeal& note) {
  return change_notes(session, k_seal_notes, [&](std::vector<PendingSeal>& seals) {
    std::erase_if(seals, [&](const PendingSeal& s) { return same_invite(s, note.account, note.invite_id); });
    seals.push_back(note);
  });
}

// Having no folder counts as already cleared; without this check change_notes would turn it into a
// refusal. Clearing an invite that has no note leaves the list as it was.
Result<void> clear_pending_seal(const session::Session& session, std::string_view account,
                                std::string_view invite_id) {
  if (!keeps_trust(session)) return {};
  return change_notes(session, k_seal_notes, [&](std::vector<PendingSeal>& seals) {
    std::erase_if(seals, [&](const PendingSeal& s) { return same_invite(s, account, invite_id); });
  });
}

}  // namespace korvella::core::trust
