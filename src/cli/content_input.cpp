/*
 * Reads user content from a file, a pipe or a prompt and cuts it into a title with details or into
 * a single field. The readers first look for a terminal without a content file, where they prompt
 * or, for optional content, give nothing. Otherwise file_or_piped_content fetches the text and one
 * of the two normalising functions shapes it. A pipe that gave nothing and text that is empty
 * after normalising are both errors for required content and both mean "nothing" for optional
 * content.
 */
#include "cli/content_input.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.hpp"
#include "base/try.hpp"
#include "platform/utf8_reading.hpp"

namespace korvella::cli {
namespace {

using Path = std::optional<std::filesystem::path>;

constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

// The result is a view into the caller's text, which must outlive it. Only line breaks go;
// trailing spaces stay.
std::string_view drop_trailing_line_breaks(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string_view drop_bom_and_trailing_line_breaks(std::string_view text) {
  // A text holding nothing but the mark and line breaks becomes empty and so counts as no content.
  if (text.starts_with(k_byte_order_mark)) text.remove_prefix(k_byte_order_mark.size());
  return drop_trailing_line_breaks(text);
}

CliError missing_title(std::string_view command) {
  return CliError::config(fmt::format(
      "{} requires a title from --content-file or stdin (e.g. `echo \"Buy milk\" | korvella task add`); "
      "content is never a command argument",
      command));
}

CliError missing_field(std::string_view command, std::string_view field) {
  return CliError::config(fmt::format(
      "{} requires {} from --content-file or stdin; content is never a command argument", command, field));
}

Result<SecretString> read_content_file(const std::filesystem::path& path) {
  // A path need not be valid UTF-8, so it is converted lossily for the message.
  const auto failure = [&](const std::string& why) {
    return std::unexpected(CliError::config(
        fmt::format("could not read UTF-8 content file {}: {}", utf8_lossy(path.native()), why)));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(platform::system_error_text(errno));
  // The descriptor is closed before the result is examined, so a failed read does not leak it.
  auto text = platform::read_utf8_to_end(fd);
  ::close(fd);
  if (!text) return failure(text.error());
  return std::move(*text);
}

// A field typed at the terminal prompt, its line breaks dropped; it may not be empty.
Result<SecretString> prompted_field(std::string_view command, std::string_view field, platform::Terminal& input) {
  input.prompt(fmt::format("{} {}: ", command, field));
  auto line = input.read_line();
  if (!line) return std::unexpected(CliError::config(fmt::format("could not read {}: {}", field, line.error())));
  SecretString text(drop_trailing_line_breaks(line->view()));
  if (text.empty())
    return std::unexpected(CliError::config(fmt::format("{} requires a non-empty {}", command, field)));
  return text;
}

// File or pipe content for the title readers; nothing when the pipe did not end in time.
Result<std::optional<SecretString>> file_or_piped_content(const Path& content_file, platform::Terminal& input) {
  // A given file wins, and standard input is then left untouched. Callers have three results to
  // tell apart: an error, no content, and a text that may still be empty.
  if (content_file) {
    TRY_ASSIGN(auto text, read_content_file(*content_file));
    return std::optional<SecretString>(std::move(text));
  }
  auto piped = input.read_piped_input();
  if (!piped) return std::unexpected(CliError::config("could not read content from stdin: " + piped.error()));
  return std::move(*piped);
}

enum class FieldShape { whole, first_line };

Result<SecretString> read_field(const Path& content_file, std::string_view command, std::string_view field,
                                platform::Terminal& input, FieldShape shape) {
  // The shape does not matter on this path, because a prompt reads just one line.
  if (!content_file && input.stdin_is_terminal()) return prompted_field(command, field, input);
  TRY_ASSIGN(auto content, file_or_piped_content(content_file, input));
  if (!content) return std::unexpected(missing_field(command, field));
  // Anything after the first line is dropped without an error.
  if (shape == FieldShape::first_line) {
    auto split = split_title_and_details(content->view());
    if (!split) return std::unexpected(missing_field(command, field));
    return std::move(split->title);
  }
  auto normalized = normalize_field_content(content->view());
  if (!normalized) return std::unexpected(missing_field(command, field));
  return std::move(*normalized);
}

}  // namespace

std::optional<TitleContent> split_title_and_details(std::string_view text) {
  text = drop_bom_and_trailing_line_breaks(text);
  if (text.empty()) return std::nullopt;
  const std::size_t line_feed = text.find('\n');
  // Without a line feed the position is npos, and substr then takes the whole text as the title.
  std::string_view title = text.substr(0, line_feed);
  while (!title.empty() && title.back() == '\r') title.remove_suffix(1);
  TitleContent content{SecretString(title), std::nullopt};
  // The details begin right after the first line feed and keep blank lines: "Trip\r\n\r\nPack
  // bags\r\n" gives the title "Trip" and the details "\r\nPack bags".
  if (line_feed != std::string_view::npos && line_feed + 1 < text.size()) {
    content.details = SecretString(text.substr(line_feed + 1));
  }
  return content;
}

std::optional<SecretString> normalize_field_content(std::string_view text) {
  text = drop_bom_and_trailing_line_breaks(text);
  // Trimming serves only this test. The stored text keeps its outer spaces, so "  note \n" becomes
  // "  note ".
  if (trim_white_space(text).empty()) return std::nullopt;
  return SecretString(text);
}

Result<TitleContent> read_title_content(const Path& content_file, std::string_view command,
                                        platform::Terminal& input) {
  if (!content_file && input.stdin_is_terminal()) {
    TRY_ASSIGN(SecretString title, prompted_field(command, "title", input));
    return TitleContent{std::move(title), std::nullopt};
  }
  TRY_ASSIGN(auto content, file_or_piped_content(content_file, input));
  if (!content) return std::unexpected(missing_title(command));
  auto split = split_title_and_details(content->view());
  if (!split) return std::unexpected(missing_title(command));
  return std::move(*split);
}

Result<std::optional<TitleContent>> read_optional_title_content(const Path& content_file, platform::Terminal& input) {
  // Returning here keeps a command whose content is optional from waiting for typed input.
  if (!content_file && input.stdin_is_terminal()) return std::optional<TitleContent>{};
  TRY_ASSIGN(auto content, file_or_piped_content(content_file, input));
  if (!content) return std::optional<TitleContent>{};
  return split_title_and_details(content->view());
}

Result<SecretString> read_content_field(const Path& content_file, std::string_view command,
                                        std::string_view field, platform::Terminal& input) {
  return read_field(content_file, command, field, input, FieldShape::whole);
}

Result<SecretString> read_relation_label_content(const Path& content_file, std::string_view command,
                                                 std::string_view field, platform::Terminal& input) {
  return read_field(content_file, command, field, input, FieldShape::first_line);
}

}  // namespace korvella::cli
