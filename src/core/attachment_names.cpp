#include "core/attachment_names.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"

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

// The text after the last separator of either platform, trailing separators
// ignored; a leading drive ("C:") of a name without separators is dropped.
std::string_view last_component_of_any_platform(std::string_view name) {
  constexpr std::string_view k_separators = "/\\";
  const std::size_t end = name.find_last_not_of(k_separators);
  if (end == std::string_view::npos) return {};
  name = name.substr(0, end + 1);
  const std::size_t separator = name.find_last_of(k_separators);
  if (separator != std::string_view::npos) return name.substr(separator + 1);
  const bool has_drive = name.size() >= 2 && name[1] == ':' &&
                         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return has_drive ? name.substr(2) : name;
}

// C0 controls, DEL and C1 controls: none belongs in a file name, and NUL would
// cut the name short at the system call.
bool holds_control_character(std::string_view text) {
  while (!text.empty()) {
    const auto decoded = decode_utf8_front(text);
    if (!decoded) return true;  // not text at all
    const char32_t c = decoded->code_point;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    text.remove_prefix(decoded->length);
  }
  return false;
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

std::string download_file_name(std::optional<std::string_view> sealed_name, DotsOnlyNames dots) {
  const std::string_view name =
      sealed_name ? last_component_of_any_platform(*sealed_name) : std::string_view();
  const bool only_dots = name.find_first_not_of('.') == std::string_view::npos;
  const bool refused_dots = dots == DotsOnlyNames::all_refused ? only_dots : name == "." || name == "..";
  if (name.empty() || refused_dots || holds_control_character(name)) {
    return std::string(k_default_download_name);
  }
  // A peer must not make a hidden file (".bash_profile", ".desktop" entries)
  // that a login shell or the desktop would run: each leading dot shows. A
  // name of dots alone that is still a name here ("...") stays as it is.
  std::string local(name);
  if (only_dots) return local;
  for (char& c : local) {
    if (c != '.') break;
    c = '_';
  }
  return local;
}

}  // namespace korvella::core
