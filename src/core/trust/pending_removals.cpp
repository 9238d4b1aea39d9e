/*
 * Keeps the member removals started here as a list of notes in one file, a removal being its
 * account, org and member ids together. One pair of functions turns the file's text into that list
 * and back, and k_removal_notes hands the pair and the file's name to the shared note helpers.
 * Asking, noting and clearing then differ only in what they do to the list in memory.
 */
#include "core/trust/pending_removals.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/try.hpp"
#include "core/trust/note_files.hpp"

namespace korvella::core::trust {
namespace {

struct PendingRemovalEntry {
  std::string account;
  std::string org_id;
  std::string member_user_id;
};

struct PendingRemovalsDocument {
  std::vector<PendingRemovalEntry> pending_org_removals;
};

const json::RecordTable& record_table(json::Tag<PendingRemovalEntry>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&PendingRemovalEntry::account>("account", required),
      json::field<&PendingRemovalEntry::org_id>("orgId", required),
      json::field<&PendingRemovalEntry::member_user_id>("memberUserId", required),
  };
  static constexpr json::RecordTable table{"PendingOrgRemoval", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<PendingRemovalsDocument>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&PendingRemovalsDocument::pending_org_removals>("pendingOrgRemovals", required),
  };
  static constexpr json::RecordTable table{"PendingOrgRemovals", fields};
  return table;
}

// All three ids have to match, so one member removed from two orgs, or by two accounts, has two
// separate notes.
bool same_removal(const PendingRemoval& a, const PendingRemoval& b) {
  return a.account == b.account && a.org_id == b.org_id && a.member_user_id == b.member_user_id;
}

// An absent text is an empty list, while a text that does not read is returned as the error, so a
// damaged file is not mistaken for one without notes.
Result<std::vector<PendingRemoval>> removals_of(const session::Session& session,
                                                const std::optional<std::string>& text) {
  if (!text) return std::vector<PendingRemoval>();
  TRY_ASSIGN(auto document,
             read_note_document<PendingRemovalsDocument>(session, k_pending_removals_file, *text));
  std::vector<PendingRemoval> removals;
  for (auto& entry : document.pending_org_removals)
    removals.push_back({std::move(entry.account), std::move(entry.org_id), std::move(entry.member_user_id)});
  return removals;
}

// The names written here must be those of the required fields in the tables above, or the next
// read of the file fails.
std::optional<std::string> removals_text(const std::vector<PendingRemoval>& removals) {
  if (removals.empty()) return std::nullopt;  // the file goes with the last note
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : removals)
    list.push_back({{"account", r.account}, {"orgId", r.org_id}, {"memberUserId", r.member_user_id}});
  return nlohmann::json{{"pendingOrgRemovals", std::move(list)}}.dump(2) + "\n";
}

constexpr NoteFile<PendingRemoval> k_removal_notes{&k_pending_removals_file,
                                                   "the member removal it has not finished", &removals_of,
                                                   &removals_text};

}  // namespace

Result<bool> is_removal_pending(const session::Session& session, const PendingRemoval& removal) {
  TRY_ASSIGN(const auto removals, read_notes(session, k_removal_notes));
  return std::ranges::any_of(removals, [&](const PendingRemoval& r) { return same_removal(r, removal); });
}

// A removal already in the list is not added again, so a run repeated after a stop leaves one
// note, which a single clear removes.
Result<void> note_pending_removal(const session::Session& session, const PendingRemoval& removal) {
  return change_notes(session, k_removal_notes, [&](std::vector<PendingRemoval>& removals) {
    if (std::ranges::none_of(removals, [&](const PendingRemoval& r) { return same_removal(r, removal); }))
      removals.push_back(removal);
  });
}

// The folder is checked first because change_notes refuses without one, and with no folder there
// is no note to drop.
Result<void> clear_pending_removal(const session::Session& session, const PendingRemoval& removal) {
  if (!keeps_trust(session)) return {};
  return change_notes(session, k_removal_notes, [&](std::vector<PendingRemoval>& removals) {
    std::erase_if(removals, [&](const PendingRemoval& r) { return same_removal(r, removal); });
  });
}

}  // namespace korvella::core::trust
