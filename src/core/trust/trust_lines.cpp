#include "core/trust/trust_lines.hpp"

#include <fmt/format.h>

#include <cctype>

#include "base/text.hpp"
#include "core/trust/trust_files.hpp"

namespace korvella::core::trust {
namespace {

// Why one line cannot be taken apart; empty when it can.
std::string_view line_fault(std::string_view line) {
  if (!is_valid_utf8(line)) return "bytes that are not UTF-8";
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return c == '\r' ? "a carriage return" : "a control character";
  }
  if (line.front() == ' ' || line.back() == ' ') return "a space at an end";
  if (line.find("  ") != std::string_view::npos) return "two spaces in a row";
  return {};
}

std::vector<std::string_view> fields_of_line(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

}  // namespace

Result<std::vector<TrustLine>> read_trust_lines(const std::filesystem::path& path, std::string_view text) {
  std::vector<TrustLine> lines;
  std::size_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (line.empty() || line.front() == '#') continue;
    if (const auto fault = line_fault(line); !fault.empty())
      return std::unexpected(damaged_trust_line(path, number, fmt::format("it holds {}", fault)));
    lines.push_back({number, fields_of_line(line)});
  }
  return lines;
}

std::string write_trust_lines(std::string_view comment, std::span<const std::vector<std::string>> entries) {
  std::string text;
  std::size_t at = 0;
  while (at < comment.size()) {
    const std::size_t end = std::min(comment.find('\n', at), comment.size());
    text += fmt::format("# {}\n", comment.substr(at, end - at));
    at = end + 1;
  }
  for (const auto& entry : entries) text += fmt::format("{}\n", fmt::join(entry, " "));
  return text;
}

bool is_trust_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (const char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

}  // namespace korvella::core::trust
