/*
 * Keeps notes of key advances still to be finished, as a JSON list in one file of the given
 * folder. Each call reads the file afresh; nothing is held in memory between calls. A change reads
 * all the notes, edits the list and writes it back whole, so notes that cannot be read stop the
 * change before anything is written. An account has at most one note for a resource once one is
 * written here, and the file goes away with its last note.
 */
#include "core/sharing/pending_advance.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "base/try.hpp"
#include "platform/config_dir.hpp"
#include "platform/file_reading.hpp"
#include "platform/file_writing.hpp"

namespace korvella::core::sharing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_list_key = "pendingKeyAdvances";

CliError unreadable(const fs::path& file, std::string_view why) {
  return CliError::config(fmt::format(
      "the pending key advances in {} do not read ({}); repair or remove that file", file.string(), why));
}

std::optional<PendingAdvance> note_of(const nlohmann::json& entry) {
  // Gives null for a field that is absent or is not a string. The pointer leads into `entry`, so
  // it is used only while that value lives.
  const auto text = [&](const char* key) -> const std::string* {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const auto* account = text("account");
  const auto* grant = text("grantId");
  const auto* resource = text("resourceId");
  const auto* kind = text("resourceKind");
  const auto epoch = entry.find("fromEpoch");
  // The epoch is compared as a 64-bit number before it is narrowed: 255 passes, while 256 would
  // turn into 0 in the cast. A negative or fractional number is no unsigned one and fails too.
  if (!account || !grant || !resource || !kind || epoch == entry.end() || !epoch->is_number_unsigned() ||
      epoch->get<std::uint64_t>() > 255)
    return std::nullopt;
  PendingAdvance note{
      *account,    *grant, *resource, *kind, static_cast<std::uint8_t>(epoch->get<std::uint64_t>()),
      std::nullopt};
  const auto* type = text("excludedMemberType");
  const auto* user = text("excludedMemberUserId");
  // The excluded member counts only with both fields. With one of them alone the note still
  // stands, without an excluded member.
  if (type && user) note.excluded = ExcludedMember{*type, *user};
  return note;
}

// The field names must match those `note_of` looks up, because one unreadable note makes the whole
// file unreadable.
nlohmann::json entry_of(const PendingAdvance& note) {
  nlohmann::json entry = {{"account", note.account},
                          {"grantId", note.grant_id},
                          {"resourceId", note.resource_id},
                          {"resourceKind", note.resource_kind},
                          {"fromEpoch", note.from_epoch}};
  if (note.excluded) {
    entry["excludedMemberType"] = note.excluded->member_type;
    entry["excludedMemberUserId"] = note.excluded->member_user_id;
  }
  return entry;
}

Result<void> write_notes(const fs::path& dir, const std::vector<PendingAdvance>& notes) {
  const fs::path file = dir / k_pending_advances_file;
  // No notes means no file, which reading takes as an empty list. Removing a file that is already
  // gone is not an error.
  if (notes.empty()) {
    std::error_code failed;
    fs::remove(file, failed);
    if (failed)
      return std::unexpected(
          CliError::config(fmt::format("could not remove {}: {}", file.string(), failed.message())));
    return {};
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& note : notes) list.push_back(entry_of(note));
  const std::string text = nlohmann::json{{k_list_key, std::move(list)}}.dump(2) + "\n";
  // The folder may not exist before the first note, and the file cannot be written without it.
  if (auto made = platform::create_private_directories(dir); !made) {
    return std::unexpected(
        CliError::config(fmt::format("could not note the pending key advance: {}", made.error().message)));
  }
  if (auto written = platform::replace_file(file, as_bytes(text)); !written)
    return std::unexpected(CliError::config(fmt::format("could not note the pending key advance in {}: {}",
                                                        file.string(), written.error().message)));
  return {};
}

// The account is part of the match, so two accounts using one folder keep separate notes for the
// same resource.
bool same_resource(const PendingAdvance& note, std::string_view account, std::string_view resource_id) {
  return note.account == account && note.resource_id == resource_id;
}

}  // namespace

Result<std::vector<PendingAdvance>> read_pending_advances(const fs::path& dir) {
  const fs::path file = dir / k_pending_advances_file;
  std::error_code ignored;
  // The link itself is looked at, not its target. A link that leads nowhere therefore counts as
  // present and goes on to the read, instead of passing for an empty list.
  if (!fs::exists(fs::symlink_status(file, ignored))) return std::vector<PendingAdvance>();
  auto bytes = platform::read_regular_file(file);
  if (!bytes) return std::unexpected(unreadable(file, bytes.error().message));
  // With exceptions turned off, text that is not JSON gives a discarded value, which the check
  // below turns into an error.
  const auto parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  const auto list = parsed.is_object() ? parsed.find(k_list_key) : parsed.end();
  if (parsed.is_discarded() || !parsed.is_object() || list == parsed.end() || !list->is_array())
    return std::unexpected(unreadable(file, "not a list of notes"));
  std::vector<PendingAdvance> notes;
  for (const auto& entry : *list) {
    auto note = entry.is_object() ? note_of(entry) : std::nullopt;
    // One bad note fails the whole read. Were it skipped, the next change would write the list
    // back without it and the pending advance would be forgotten.
    if (!note) return std::unexpected(unreadable(file, "a note lacks its account, grant, resource or epoch"));
    notes.push_back(std::move(*note));
  }
  return notes;
}

// Having no note is a success with an empty value; an error means the file could not be read.
Result<std::optional<PendingAdvance>> find_pending_advance(const fs::path& dir, std::string_view account,
                                                           std::string_view resource_id) {
  TRY_ASSIGN(auto notes, read_pending_advances(dir));
  for (auto& note : notes)
    if (same_resource(note, account, resource_id)) return std::optional(std::move(note));
  return std::optional<PendingAdvance>();
}

// Matches on the grant instead of the resource. Uniqueness is kept by resource only, so if two
// notes name the same grant, the first in the file is returned.
Result<std::optional<PendingAdvance>> find_pending_advance_of_grant(const fs::path& dir,
                                                                    std::string_view account,
                                                                    std::string_view grant_id) {
  TRY_ASSIGN(auto notes, read_pending_advances(dir));
  for (auto& note : notes)
    if (note.account == account && note.grant_id == grant_id) return std::optional(std::move(note));
  return std::optional<PendingAdvance>();
}

Result<void> note_pending_advance(const fs::path& dir, const PendingAdvance& note) {
  TRY_ASSIGN(auto notes, read_pending_advances(dir));
  // The older note for this resource makes way for the new one. If a note from epoch 3 is there
  // and one from epoch 4 comes in, only the latter remains, at the end of the list.
  std::erase_if(notes,
                [&](const PendingAdvance& n) { return same_resource(n, note.account, note.resource_id); });
  notes.push_back(note);
  return write_notes(dir, notes);
}

Result<void> clear_pending_advance(const fs::path& dir, std::string_view account,
                                   std::string_view resource_id) {
  TRY_ASSIGN(auto notes, read_pending_advances(dir));
  const auto before = notes.size();
  std::erase_if(notes, [&](const PendingAdvance& n) { return same_resource(n, account, resource_id); });
  // When nothing matched, the file is left untouched, so clearing twice does no harm. When the
  // last note goes, the write removes the file.
  if (notes.size() == before) return {};
  return write_notes(dir, notes);
}

}  // namespace korvella::core::sharing
