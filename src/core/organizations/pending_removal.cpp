/*
 * Keeps started member removals as a JSON list in one file under the caller's folder. Nothing is
 * cached: the check, the note and the clearing each read the whole file first, and the two that
 * change it write the full list back. A file that is there but does not parse into complete notes
 * stops them before any write, so a damaged list is not overwritten. A missing file reads as an
 * empty list, which is also how an emptied list is stored.
 */
#include "core/organizations/pending_removal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "base/secret.hpp"
#include "base/try.hpp"
#include "platform/config_dir.hpp"
#include "platform/file_reading.hpp"
#include "platform/file_writing.hpp"

namespace korvella::core::organizations {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_removals_key = "pendingOrgRemovals";

CliError unreadable_removals(const fs::path& file, std::string_view why) {
  return CliError::config(fmt::format(
      "the pending member removals in {} do not read ({}); repair or remove that file", file.string(), why));
}

// All three ids make up a note's identity: one member leaving two organizations gives two separate
// notes.
bool same_removal(const PendingRemoval& a, const PendingRemoval& b) {
  return a.account == b.account && a.org_id == b.org_id && a.member_user_id == b.member_user_id;
}

Result<std::vector<PendingRemoval>> read_removals(const fs::path& dir) {
  const fs::path file = dir / k_pending_removals_file;
  std::error_code ignored;
  // This looks at the entry itself, not at what a link points to: a dangling link counts as
  // present and goes on to the read instead of passing for an empty list.
  if (!fs::exists(fs::symlink_status(file, ignored))) return std::vector<PendingRemoval>();
  auto bytes = platform::read_regular_file(file);
  if (!bytes) return std::unexpected(unreadable_removals(file, bytes.error().message));
  const auto parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  const auto list = parsed.is_object() ? parsed.find(k_removals_key) : parsed.end();
  // A failed parse gives a discarded value, not an exception. The order matters: `list` may be
  // dereferenced only after it is known not to be the end iterator.
  if (parsed.is_discarded() || !parsed.is_object() || list == parsed.end() || !list->is_array())
    return std::unexpected(unreadable_removals(file, "not a list of notes"));
  std::vector<PendingRemoval> removals;
  for (const auto& entry : *list) {
    // Gives null for an entry that is no object, a missing key or a value that is no string; an
    // empty string passes. The pointers lead into `parsed`, so the ids are copied below.
    const auto text = [&](const char* key) -> const std::string* {
      const auto it = entry.is_object() ? entry.find(key) : entry.end();
      return it != entry.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const auto* account = text("account");
    const auto* org = text("orgId");
    const auto* member = text("memberUserId");
    if (!account || !org || !member)
      return std::unexpected(unreadable_removals(file, "a note lacks its account, organization or member"));
    removals.push_back({*account, *org, *member});
  }
  return removals;
}

Result<void> write_removals(const fs::path& dir, const std::vector<PendingRemoval>& removals) {
  const fs::path file = dir / k_pending_removals_file;
  if (removals.empty()) {
    std::error_code failed;
    fs::remove(file, failed);
    if (failed)
      return std::unexpected(
          CliError::config(fmt::format("could not remove {}: {}", file.string(), failed.message())));
    return {};
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : removals)
    list.push_back({{"account", r.account}, {"orgId", r.org_id}, {"memberUserId", r.member_user_id}});
  const std::string text = nlohmann::json{{k_removals_key, std::move(list)}}.dump(2) + "\n";
  if (auto made = platform::create_private_directories(dir); !made) {
    return std::unexpected(
        CliError::config(fmt::format("could not note the member removal: {}", made.error().message)));
  }
  if (auto written = platform::replace_file(file, as_bytes(text)); !written)
    return std::unexpected(CliError::config(
        fmt::format("could not note the member removal in {}: {}", file.string(), written.error().message)));
  return {};
}

}  // namespace

Result<bool> is_removal_pending(const fs::path& dir, const PendingRemoval& removal) {
  TRY_ASSIGN(const auto removals, read_removals(dir));
  return std::ranges::any_of(removals, [&](const PendingRemoval& r) { return same_removal(r, removal); });
}

Result<void> note_pending_removal(const fs::path& dir, const PendingRemoval& removal) {
  TRY_ASSIGN(auto removals, read_removals(dir));
  if (std::ranges::any_of(removals, [&](const PendingRemoval& r) { return same_removal(r, removal); })) return {};
  removals.push_back(removal);
  return write_removals(dir, removals);
}

Result<void> clear_pending_removal(const fs::path& dir, const PendingRemoval& removal) {
  TRY_ASSIGN(auto removals, read_removals(dir));
  const auto before = removals.size();
  std::erase_if(removals, [&](const PendingRemoval& r) { return same_removal(r, removal); });
  // An unchanged size means nothing matched, and the file is left untouched. With two notes,
  // clearing one rewrites the file with the other, and clearing that one too deletes it.
  if (removals.size() == before) return {};
  return write_removals(dir, removals);
}

}  // namespace korvella::core::organizations
