/*
 * Keeps the notes as one JSON object whose single list is the only state: nothing is cached
 * between calls. Each find, note and clear reads the whole list through read_pending_seals, and
 * the two that change it pass the edited list to write_seal_notes. Since a change starts with a
 * read that has to succeed, a file that does not parse stops the change and stays as it was.
 */
#include "core/sharing/pending_seals.hpp"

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

constexpr std::string_view k_seals_list_key = "pendingInviteSeals";

CliError unreadable_seals(const fs::path& file, std::string_view why) {
  return CliError::config(fmt::format(
      "the pending invite seals in {} do not read ({}); repair or remove that file", file.string(), why));
}

// Gives nullopt when one of the four fields is absent or not a string; an empty string passes, and
// other fields are ignored.
std::optional<PendingSeal> seal_note_of(const nlohmann::json& entry) {
  const auto text = [&](const char* key) -> const std::string* {
    // The pointer looks into `entry`, so it holds only while the entry lives; the returned note
    // takes copies.
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const auto* account = text("account");
  const auto* invite = text("inviteId");
  const auto* task = text("taskId");
  const auto* claimer = text("claimerUserId");
  if (!account || !invite || !task || !claimer) return std::nullopt;
  return PendingSeal{*account, *invite, *task, *claimer};
}

Result<void> write_seal_notes(const fs::path& dir, const std::vector<PendingSeal>& notes) {
  const fs::path file = dir / k_pending_seals_file;
  if (notes.empty()) {
    std::error_code failed;
    // Removing a file that is already gone sets no error, so an empty list succeeds whether or not
    // there was a file.
    fs::remove(file, failed);
    if (failed)
      return std::unexpected(
          CliError::config(fmt::format("could not remove {}: {}", file.string(), failed.message())));
    return {};
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& note : notes) {
    list.push_back({{"account", note.account},
                    {"inviteId", note.invite_id},
                    {"taskId", note.task_id},
                    {"claimerUserId", note.claimer_user_id}});
  }
  const std::string text = nlohmann::json{{k_seals_list_key, std::move(list)}}.dump(2) + "\n";
  if (auto made = platform::create_private_directories(dir); !made) {
    return std::unexpected(
        CliError::config(fmt::format("could not note the invite seal: {}", made.error().message)));
  }
  if (auto written = platform::replace_file(file, as_bytes(text)); !written)
    return std::unexpected(CliError::config(
        fmt::format("could not note the invite seal in {}: {}", file.string(), written.error().message)));
  return {};
}

bool same_invite(const PendingSeal& note, std::string_view account, std::string_view invite_id) {
  return note.account == account && note.invite_id == invite_id;
}

}  // namespace

Result<std::vector<PendingSeal>> read_pending_seals(const fs::path& dir) {
  const fs::path file = dir / k_pending_seals_file;
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link goes on to the read instead of
  // passing for a folder without notes.
  if (!fs::exists(fs::symlink_status(file, ignored))) return std::vector<PendingSeal>();
  auto bytes = platform::read_regular_file(file);
  if (!bytes) return std::unexpected(unreadable_seals(file, bytes.error().message));
  // With exceptions off, malformed text gives a discarded value, which the check below turns into
  // the Config error.
  const auto parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  // end() stands for "no list" when the root is not an object, so the test below must compare
  // against it before dereferencing `list`.
  const auto list = parsed.is_object() ? parsed.find(k_seals_list_key) : parsed.end();
  if (parsed.is_discarded() || !parsed.is_object() || list == parsed.end() || !list->is_array())
    return std::unexpected(unreadable_seals(file, "not a list of notes"));
  std::vector<PendingSeal> notes;
  for (const auto& entry : *list) {
    auto note = entry.is_object() ? seal_note_of(entry) : std::nullopt;
    // One bad entry fails the whole read: skipping it would let the next write drop it from the
    // file.
    if (!note) return std::unexpected(unreadable_seals(file, "a note lacks its account, invite, task or claimer"));
    notes.push_back(std::move(*note));
  }
  return notes;
}

Result<std::optional<PendingSeal>> find_pending_seal(const fs::path& dir, std::string_view account,
                                                     std::string_view invite_id) {
  TRY_ASSIGN(auto notes, read_pending_seals(dir));
  for (auto& note : notes)
    if (same_invite(note, account, invite_id)) return std::optional(std::move(note));
  return std::optional<PendingSeal>();
}

Result<void> note_pending_seal(const fs::path& dir, const PendingSeal& note) {
  TRY_ASSIGN(auto notes, read_pending_seals(dir));
  // Erasing before appending keeps one note per account and invite: with notes for invites 1 and
  // 2, filing 1 again leaves 2, then the new 1.
  std::erase_if(notes, [&](const PendingSeal& n) { return same_invite(n, note.account, note.invite_id); });
  notes.push_back(note);
  return write_seal_notes(dir, notes);
}

Result<void> clear_pending_seal(const fs::path& dir, std::string_view account, std::string_view invite_id) {
  TRY_ASSIGN(auto notes, read_pending_seals(dir));
  const auto before = notes.size();
  std::erase_if(notes, [&](const PendingSeal& n) { return same_invite(n, account, invite_id); });
  // Nothing matched, so the disk is left alone; clearing the same invite twice therefore succeeds.
  if (notes.size() == before) return {};
  return write_seal_notes(dir, notes);
}

}  // namespace korvella::core::sharing
