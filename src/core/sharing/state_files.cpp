/*
 * Turns entries into lines and lines back into entries. Reading splits at line breaks and then at
 * spaces, and writing joins with the same separators and escapes nothing. An entry therefore comes
 * back as it was only if its fields are non-empty, hold no white space, and the first does not
 * begin with "#".
 */
#include "core/sharing/state_files.hpp"

#include <fmt/format.h>

#include <cctype>
#include <system_error>

#include "base/text.hpp"
#include "platform/config_dir.hpp"
#include "platform/file_reading.hpp"
#include "platform/file_writing.hpp"

namespace korvella::core::sharing {
namespace {

// The system's reason when it gave one, else what was attempted.
std::string cause(const platform::SystemError& error) {
  return error.reason.empty() ? error.message : error.reason;
}

// Runs of spaces make no empty fields: in "a  b" the second space gives end == at (both 2) and is
// skipped, leaving "a" and "b".
StateEntry fields_of(std::string_view line) {
  StateEntry fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.emplace_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

}  // namespace

bool is_state_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  // The cast matters because std::isalnum is undefined for a negative char.
  for (const char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

Result<std::vector<StateEntry>> read_state_entries(const std::filesystem::path& path) {
  std::error_code ignored;
  // The link itself is looked at, not its target, so a dangling link does not count as an absent
  // file and goes on to the read.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return std::vector<StateEntry>{};
  const auto bytes = platform::read_regular_file(path);
  if (!bytes) return std::unexpected(CliError::config(fmt::format("could not read {}: {}", path.string(),
                                                                  cause(bytes.error()))));
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::vector<StateEntry> entries;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = trim_white_space(text.substr(at, end - at));
    if (!line.empty() && line.front() != '#') entries.push_back(fields_of(line));
    at = end + 1;
  }
  return entries;
}

Result<void> write_state_entries(const std::filesystem::path& path, std::string_view comment,
                                 std::span<const StateEntry> entries) {
  std::string text;
  std::size_t at = 0;
  // An empty comment writes no line at all; "a\nb" becomes "# a" and "# b".
  while (at < comment.size()) {
    const std::size_t end = std::min(comment.find('\n', at), comment.size());
    text += fmt::format("# {}\n", comment.substr(at, end - at));
    at = end + 1;
  }
  for (const auto& entry : entries) text += fmt::format("{}\n", fmt::join(entry, " "));
  // The folder comes first because the file is placed in it; the lambda lets either failure reach
  // the one error below.
  const auto written = [&]() -> platform::SysResult<void> {
    if (auto made = platform::create_private_directories(path.parent_path()); !made) return made;
    return platform::replace_file(path, as_bytes(text));
  }();
  if (!written) {
    return std::unexpected(
        CliError::config(fmt::format("could not write {}: {}", path.string(), cause(written.error()))));
  }
  return {};
}

}  // namespace korvella::core::sharing
