#include "core/attachment_names.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"
#include "core/unicode_text.hpp"

namespace korvella::core {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> k_media_types{{
    {"md", "text/markdown"},
    {"txt", "text/plain"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"apng", "image/apng"},
    {"avif", "image/avif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"json", "application/json"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"m4v", "video/x-m4v"},
    {"webm", "video/webm"},
}};

// The last component that names something: "." components and repeated or
// trailing separators are skipped, a final ".." names nothing.
std::optional<std::string_view> last_normal_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(pos, end - pos);
    if (!component.empty() && component != ".") last = component;
    pos = end + 1;
  }
  if (last == "..") return std::nullopt;
  return last;
}

// The text after the last dot; a name whose only dot is its first character
// (".bashrc") has none.
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

Result<std::string> attachment_file_name(const std::filesystem::path& path) {
  const auto name = last_normal_component(path.native());
  if (!name || !is_valid_utf8(*name) || is_blank(*name)) {
    return std::unexpected(CliError::config("attachment file path must include a file name"));
  }
  return std::string(*name);
}

std::optional<std::string_view> content_type_for_extension(const std::filesystem::path& path) {
  const auto name = last_normal_component(path.native());
  if (!name) return std::nullopt;
  const auto extension = extension_of(*name);
  if (!extension || !is_valid_utf8(*extension)) return std::nullopt;
  const std::string folded = ascii_lowercase(*extension);
  for (const auto& [known, media_type] : k_media_types) {
    if (known == folded) return media_type;
  }
  return std::nullopt;
}

}  // namespace korvella::core
