/*
 * Keeps the key advances that revocations still owe as notes in one JSON file. Reading parses the
 * text against the record tables into plain entries, which note_of checks and turns into
 * PendingAdvance; writing builds the JSON by hand in advances_text, so a field name has to be
 * changed in both places. Both conversions reach read_notes and change_notes through
 * k_advance_notes. Account and resource id together name a note: noting replaces an earlier one
 * for the same pair, and clearing removes it.
 */
#include "core/trust/pending_advances.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/trust/note_files.hpp"

namespace korvella::core::trust {
namespace {

constexpr std::string_view k_what = "the key advance a revocation still owes";

struct ExcludedMemberEntry {
  std::string member_type;
  std::string member_user_id;
  std::optional<std::string> member_email;
};

// The file as it is written: one object holding the list of notes.
struct PendingAdvanceEntry {
  std::string account;
  std::string grant_id;
  std::string resource_id;
  std::string resource_kind;
  std::uint8_t from_epoch = 0;
  // note_of requires this and the user id below together or not at all, and allows the member's
  // address only beside them.
  std::optional<std::string> excluded_member_type;
  std::optional<std::string> excluded_member_user_id;
  std::optional<std::string> wrap_under_project;
  std::optional<std::string> excluded_member_email;
  // An absent list and an empty one mean the same to note_of; advances_text leaves the field out
  // when there is nobody to list.
  std::optional<std::vector<ExcludedMemberEntry>> also_excluded;
};

struct PendingAdvancesDocument {
  std::vector<PendingAdvanceEntry> pending_key_advances;
};

const json::RecordTable& record_table(json::Tag<ExcludedMemberEntry>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&ExcludedMemberEntry::member_type>("memberType", required),
      json::field<&ExcludedMemberEntry::member_user_id>("memberUserId", required),
      json::field<&ExcludedMemberEntry::member_email>("memberEmail", optional),
  };
  static constexpr json::RecordTable table{"ExcludedMember", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<PendingAdvanceEntry>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&PendingAdvanceEntry::account>("account", required),
      json::field<&PendingAdvanceEntry::grant_id>("grantId", required),
      json::field<&PendingAdvanceEntry::resource_id>("resourceId", required),
      json::field<&PendingAdvanceEntry::resource_kind>("resourceKind", required),
      json::field<&PendingAdvanceEntry::from_epoch>("fromEpoch", required),
      json::field<&PendingAdvanceEntry::excluded_member_type>("excludedMemberType", optional),
      json::field<&PendingAdvanceEntry::excluded_member_user_id>("excludedMemberUserId", optional),
      json::field<&PendingAdvanceEntry::wrap_under_project>("wrapUnderProject", optional),
      json::field<&PendingAdvanceEntry::excluded_member_email>("excludedMemberEmail", optional),
      json::field<&PendingAdvanceEntry::also_excluded>("alsoExcluded", optional),
  };
  static constexpr json::RecordTable table{"PendingKeyAdvance", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<PendingAdvancesDocument>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&PendingAdvancesDocument::pending_key_advances>("pendingKeyAdvances", required),
  };
  static constexpr json::RecordTable table{"PendingKeyAdvances", fields};
  return table;
}

// Turns one parsed entry into a note, or reports it by its place counted from 1, so index 0 is
// named `note 1`. The checks that read resource_kind come before the moves into `note`, since a
// moved-from string no longer has a dependable value.
Result<PendingAdvance> note_of(const std::filesystem::path& path, std::size_t index,
                               PendingAdvanceEntry entry) {
  const auto damaged = [&](std::string_view why) {
    return std::unexpected(damaged_trust_file(path, fmt::format("note {}: {}", index + 1, why)));
  };
  if (entry.resource_kind != "task" && entry.resource_kind != "project")
    return damaged("the resource kind is task or project");
  // Both or neither: a type without a user id gives true != false and is damage. The code below
  // relies on this when it tests the type alone and then dereferences the user id.
  if (entry.excluded_member_type.has_value() != entry.excluded_member_user_id.has_value())
    return damaged("an excluded member has both a type and a user id");
  if (entry.wrap_under_project && entry.resource_kind != "task")
    return damaged("only a task's advance owes a wrap under a project's key");
  PendingAdvance note{
      std::move(entry.account),           std::move(entry.grant_id), std::move(entry.resource_id),
      std::move(entry.resource_kind),     entry.from_epoch,          std::nullopt,
      std::move(entry.wrap_under_project)};
  if (entry.excluded_member_email && !entry.excluded_member_type)
    return damaged("an excluded member's address comes with their type and user id");
  if (entry.excluded_member_type)
    note.excluded =
        ExcludedMember{std::move(*entry.excluded_member_type), std::move(*entry.excluded_member_user_id),
                       std::move(entry.excluded_member_email)};
  // value_or returns a copy here, which the loop keeps alive while the members are moved out of
  // it.
  for (auto& also : entry.also_excluded.value_or(std::vector<ExcludedMemberEntry>{}))
    note.also_excluded.push_back(
        {std::move(also.member_type), std::move(also.member_user_id), std::move(also.member_email)});
  return note;
}

// No text means no notes, the counterpart of advances_text giving no text for an empty list. One
// damaged note fails the whole read instead of being skipped, so the caller never gets a list that
// silently lacks it.
Result<std::vector<PendingAdvance>> advances_of(const session::Session& session,
                                                const std::optional<std::string>& text) {
  if (!text) return std::vector<PendingAdvance>();
  TRY_ASSIGN(auto document,
             read_note_document<PendingAdvancesDocument>(session, k_pending_advances_file, *text));
  const auto path = trust_file_path(session, k_pending_advances_file).value_or(k_pending_advances_file.name);
  std::vector<PendingAdvance> notes;
  for (std::size_t i = 0; i < document.pending_key_advances.size(); ++i) {
    TRY_ASSIGN(PendingAdvance note, note_of(path, i, std::move(document.pending_key_advances[i])));
    notes.push_back(std::move(note));
  }
  return notes;
}

std::optional<std::string> advances_text(const std::vector<PendingAdvance>& notes) {
  if (notes.empty()) return std::nullopt;  // the file goes with the last note
  nlohmann::json list = nlohmann::json::array();
  for (const auto& note : notes) {
    // A braced list of pairs that each start with a string becomes a JSON object. nlohmann::json
    // keeps its keys sorted, so the order of the assignments here does not affect the text.
    nlohmann::json entry = {{"account", note.account},
                            {"grantId", note.grant_id},
                            {"resourceId", note.resource_id},
                            {"resourceKind", note.resource_kind},
                            {"fromEpoch", note.from_epoch}};
    if (note.excluded) {
      entry["excludedMemberType"] = note.excluded->member_type;
      entry["excludedMemberUserId"] = note.excluded->member_user_id;
      if (note.excluded->member_email) entry["excludedMemberEmail"] = *note.excluded->member_email;
    }
    if (note.wrap_under_project) entry["wrapUnderProject"] = *note.wrap_under_project;
    if (!note.also_excluded.empty()) {
      nlohmann::json also = nlohmann::json::array();
      for (const auto& member : note.also_excluded) {
        nlohmann::json one = {{"memberType", member.member_type}, {"memberUserId", member.member_user_id}};
        if (member.member_email) one["memberEmail"] = *member.member_email;
        also.push_back(std::move(one));
      }
      entry["alsoExcluded"] = std::move(also);
    }
    list.push_back(std::move(entry));
  }
  return nlohmann::json{{"pendingKeyAdvances", std::move(list)}}.dump(2) + "\n";
}

// The resource kind takes no part in the match. The account does, because one file can hold notes
// of several accounts.
bool same_resource(const PendingAdvance& note, std::string_view account, std::string_view resource_id) {
  return note.account == account && note.resource_id == resource_id;
}

// The two functions have to stay inverses: what advances_text writes, advances_of must accept, or
// the next read fails.
constexpr NoteFile<PendingAdvance> k_advance_notes{&k_pending_advances_file, k_what, &advances_of,
                                                   &advances_text};

}  // namespace

Result<std::vector<PendingAdvance>> read_pending_advances(const session::Session& session) {
  return read_notes(session, k_advance_notes);
}

// Returns the first match, which is the only one as long as the notes were made by
// note_pending_advance. No match is an empty optional, not an error.
Result<std::optional<PendingAdvance>> find_pending_advance(const session::Session& session,
                                                           std::string_view account,
                                                           std::string_view resource_id) {
  TRY_ASSIGN(auto notes, read_pending_advances(session));
  for (auto& note : notes)
    if (same_resource(note, account, resource_id)) return std::optional(std::move(note));
  return std::optional<PendingAdvance>();
}

// Notes are not kept unique by grant, so if several name the same one, the first in file order is
// returned.
Result<std::optional<PendingAdvance>> find_pending_advance_of_grant(const session::Session& session,
                                                                    std::string_view account,
                                                                    std::string_view grant_id) {
  TRY_ASSIGN(auto notes, read_pending_advances(session));
  for (auto& note : notes)
    if (note.account == account && note.grant_id == grant_id) return std::optional(std::move(note));
  return std::optional<PendingAdvance>();
}

// An earlier note for the same account and resource is replaced whole: one from epoch 3 followed
// by one from epoch 4 leaves only the latter, at the end of the list. Nothing is carried over, so
// exclusions still owed have to be in the new note.
Result<void> note_pending_advance(const session::Session& session, const PendingAdvance& note) {
  return change_notes(session, k_advance_notes, [&](std::vector<PendingAdvance>& notes) {
    std::erase_if(notes,
                  [&](const PendingAdvance& n) { return same_resource(n, note.account, note.resource_id); });
    notes.push_back(note);
  });
}

Result<void> clear_pending_advance(const session::Session& session, std::string_view account,
                                   std::string_view resource_id) {
  // Without a state folder there is nothing to clear, so this succeeds without calling
  // change_notes; note_pending_advance has no such shortcut.
  if (!session.state_dir) return {};
  return change_notes(session, k_advance_notes, [&](std::vector<PendingAdvance>& notes) {
    std::erase_if(notes, [&](const PendingAdvance& n) { return same_resource(n, account, resource_id); });
  });
}

}  // namespace korvella::core::trust
