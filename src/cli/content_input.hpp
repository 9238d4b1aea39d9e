#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "platform/terminal.hpp"

namespace korvella::cli {

// Content (titles, names, bodies, tokens) never comes from a command argument,
// so process listings never show it. It comes from the --content-file file when
// given, else from piped standard input, else from one line typed at a prompt.
// Every failure is a Config error. `command` is the command path as typed
// ("task add"), `field` a short noun ("body"); both appear in prompts and messages.

// A title line and the verbatim rest.
struct TitleContent {
  SecretString title;
  std::optional<SecretString> details;
};

// Drops a leading byte-order mark and the trailing line breaks; the first line
// is the title (without trailing carriage returns, otherwise untrimmed), the
// rest after the first line feed the details. Nothing when no text is left.
std::optional<TitleContent> split_title_and_details(std::string_view text);

// Drops a leading byte-order mark and the trailing line breaks; nothing when
// the rest is empty or only Unicode white space.
std::optional<SecretString> normalize_field_content(std::string_view text);

[[nodiscard]] Result<TitleContent> read_title_content(
    const std::optional<std::filesystem::path>& content_file, std::string_view command,
    platform::Terminal& input = platform::process_terminal());

// Nothing means: leave the sealed fields as they are. Never prompts.
[[nodiscard]] Result<std::optional<TitleContent>> read_optional_title_content(
    const std::optional<std::filesystem::path>& content_file, platform::Terminal& input = platform::process_terminal());

[[nodiscard]] Result<SecretString> read_content_field(
    const std::optional<std::filesystem::path>& content_file, std::string_view command,
    std::string_view field, platform::Terminal& input = platform::process_terminal());

// As read_content_field, but content from the file or the pipe is cut to its first line.
[[nodiscard]] Result<SecretString> read_relation_label_content(
    const std::optional<std::filesystem::path>& content_file, std::string_view command,
    std::string_view field, platform::Terminal& input = platform::process_terminal());

}  // namespace korvella::cli
