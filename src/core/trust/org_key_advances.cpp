/*
 * Keeps sent advances as a JSON list in a note file and filters them by operation. Reading, noting
 * and clearing share one NoteFile description, which pairs the function that parses the text with
 * the one that writes it. Parsing goes through record tables and flat structs, while writing
 * builds the JSON by hand, so a field's name and presence must agree in both.
 */
#include "core/trust/org_key_advances.hpp"

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/trust/note_files.hpp"

namespace korvella::core::trust {
namespace {

// One entry as it stands in the file: the operation's fields lie beside the others here, while
// SentOrgAdvance nests them in an OrgOperation.
struct SentOrgAdvanceEntry {
  std::string account;
  std::string org_id;
  std::optional<std::string> removed_user_id;
  std::string project_id;
  std::int32_t key_epoch = 0;
  std::vector<std::string> grant_ids;
  std::vector<std::string> left_out;
};

struct SentOrgAdvancesDocument {
  std::vector<SentOrgAdvanceEntry> org_key_advances;
};

const json::RecordTable& record_table(json::Tag<SentOrgAdvanceEntry>) {
  using enum json::Presence;
  // Static, so the table returned by reference stays valid after the call. Only removedUserId is
  // optional, because the writer omits it for a rotation; empty lists are still written as empty
  // arrays.
  static constexpr json::FieldSpec fields[] = {
      json::field<&SentOrgAdvanceEntry::account>("account", required),
      json::field<&SentOrgAdvanceEntry::org_id>("orgId", required),
      json::field<&SentOrgAdvanceEntry::removed_user_id>("removedUserId", optional),
      json::field<&SentOrgAdvanceEntry::project_id>("projectId", required),
      json::field<&SentOrgAdvanceEntry::key_epoch>("keyEpoch", required),
      json::field<&SentOrgAdvanceEntry::grant_ids>("grantIds", required),
      json::field<&SentOrgAdvanceEntry::left_out>("leftOut", required),
  };
  static constexpr json::RecordTable table{"OrgKeyAdvance", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<SentOrgAdvancesDocument>) {
  using enum json::Presence;
  static constexpr json::FieldSpec fields[] = {
      json::field<&SentOrgAdvancesDocument::org_key_advances>("orgKeyAdvances", required),
  };
  static constexpr json::RecordTable table{"OrgKeyAdvances", fields};
  return table;
}

bool same_org_operation(const OrgOperation& a, const OrgOperation& b) {
  // The optionals are compared whole: two rotations match because neither has a removed user, a
  // rotation does not match a removal, and removals of two different users stay apart.
  return a.account == b.account && a.org_id == b.org_id && a.removed_user_id == b.removed_user_id;
}

Result<std::vector<SentOrgAdvance>> sent_advances_of(const session::Session& session,
                                                     const std::optional<std::string>& text) {
  // No text means no notes, the counterpart of the writer giving none for an empty list.
  if (!text) return std::vector<SentOrgAdvance>();
  TRY_ASSIGN(auto document, read_note_document<SentOrgAdvancesDocument>(session, k_org_advances_file, *text));
  std::vector<SentOrgAdvance> advances;
  for (auto& entry : document.org_key_advances) {
    // Filled by position, in the member order of OrgOperation and then SentOrgAdvance. Most of the
    // members are strings, so a swapped pair would still compile.
    advances.push_back({{std::move(entry.account), std::move(entry.org_id), std::move(entry.removed_user_id)},
                        std::move(entry.project_id),
                        entry.key_epoch,
                        std::move(entry.grant_ids),
                        std::move(entry.left_out)});
  }
  return advances;
}

std::optional<std::string> sent_advances_text(const std::vector<SentOrgAdvance>& advances) {
  if (advances.empty()) return std::nullopt;  // the file goes with the last note
  nlohmann::json list = nlohmann::json::array();
  for (const auto& a : advances) {
    nlohmann::json entry = {{"account", a.operation.account}, {"orgId", a.operation.org_id}};
    // The field is left out rather than written as null, which the table allows by marking it
    // optional.
    if (a.operation.removed_user_id) entry["removedUserId"] = *a.operation.removed_user_id;
    entry.update({{"projectId", a.project_id},
                  {"keyEpoch", a.key_epoch},
                  {"grantIds", a.grant_ids},
                  {"leftOut", a.left_out}});
    list.push_back(std::move(entry));
  }
  // The inner pair starts with a string, so nlohmann::json makes an object with one key here, not
  // an array.
  return nlohmann::json{{"orgKeyAdvances", std::move(list)}}.dump(2) + "\n";
}

// The parser and the writer must stay inverses: a change parses the whole list and writes it
// again, so a field missing from either would be lost from older notes too.
constexpr NoteFile<SentOrgAdvance> k_sent_advance_notes{&k_org_advances_file,
                                                        "the advances of organization project keys it sends",
                                                        &sent_advances_of, &sent_advances_text};

}  // namespace

Result<std::vector<SentOrgAdvance>> sent_org_advances(const session::Session& session,
                                                      const OrgOperation& operation,
                                                      std::string_view project_id) {
  TRY_ASSIGN(auto advances, read_notes(session, k_sent_advance_notes));
  // Narrows only the list just read; the file keeps the notes of other operations and projects,
  // and the remaining ones keep their order.
  std::erase_if(advances, [&](const SentOrgAdvance& a) {
    return !same_org_operation(a.operation, operation) || a.project_id != project_id;
  });
  return advances;
}

Result<void> note_sent_org_advance(const session::Session& session, const SentOrgAdvance& advance) {
  // Appends without looking for an equal note, so the list keeps sending order and an advance
  // noted twice appears twice.
  return change_notes(session, k_sent_advance_notes,
                      [&](std::vector<SentOrgAdvance>& advances) { advances.push_back(advance); });
}

Result<void> clear_sent_org_advances(const session::Session& session, const OrgOperation& operation) {
  // With no trust kept there is nothing to clear, so this succeeds before change_notes is reached;
  // noting an advance has no such early return.
  if (!keeps_trust(session)) return {};
  return change_notes(session, k_sent_advance_notes, [&](std::vector<SentOrgAdvance>& advances) {
    // Matches on the operation alone, so its notes for every project go at once. If that empties
    // the list, the writer returns no text.
    std::erase_if(advances,
                  [&](const SentOrgAdvance& a) { return same_org_operation(a.operation, operation); });
  });
}

}  // namespace korvella::core::trust
