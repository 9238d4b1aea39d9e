/*
 * Takes line-based trust files apart into entries, puts them together again, and checks the ids
 * that may stand in them. Reading passes over empty and "#" lines, and holds the others against
 * `trust_line_fault` before splitting them at spaces; since that check rules out outer and double
 * spaces, no field comes out empty. Fields are views, so the text must outlive them.
 */
#include "core/trust/trust_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/trust_files.hpp"

namespace korvella::core::trust {
namespace {

// Whether the bytes are printable ASCII alone, eight at a time: most lines
// are, and a file of many lines is read whole each command.
bool printable_ascii(std::string_view text) {
  constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
  constexpr std::uint64_t k_highs = 0x8080808080808080ULL;
  // A word holds a byte below n exactly when (word - n in each byte) & ~word keeps a high bit.
  const auto plain = [](std::uint64_t word) {
    // The XOR turns a 0x7f byte into zero, so "below 1" finds it. For the "below 0x20" test, 0x1f
    // - 0x20 wraps to 0xff and keeps its high bit, while 0x20 - 0x20 is 0 and does not.
    const std::uint64_t del = word ^ (k_ones * 0x7f);
    return ((word & k_highs) | ((word - k_ones * 0x20) & ~word & k_highs) |
            ((del - k_ones) & ~del & k_highs)) == 0;
  };
  while (text.size() >= sizeof(std::uint64_t)) {
    std::uint64_t word;
    // Copied because the text need not be aligned; byte order does not matter, as each byte gets
    // the same test.
    std::memcpy(&word, text.data(), sizeof word);
    if (!plain(word)) return false;
    text.remove_prefix(sizeof word);
  }
  return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

std::string_view trust_line_fault(std::string_view line) {
  // The slower checks only find the reason; valid UTF-8 beyond ASCII passes them.
  if (!printable_ascii(line)) {
    if (!is_valid_utf8(line)) return "bytes that are not UTF-8";
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) return c == '\r' ? "a carriage return" : "a control character";
    }
  }
  // `front` and `back` need a line that is not empty, which `read_trust_lines` sees to before it
  // calls.
  if (line.front() == ' ' || line.back() == ' ') return "a space at an end";
  if (line.find("  ") != std::string_view::npos) return "two spaces in a row";
  return {};
}

namespace {

void split_fields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t at = 0;
  // For "a b" the fields are "a" (`at` 0) and "b" (`at` 2); `at` then becomes 4, past the size of
  // 3, and the loop ends.
  while (at <= line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

Result<std::vector<TrustLine>> read_trust_lines(const std::filesystem::path& path, std::string_view text) {
  std::vector<TrustLine> lines;
  TRY(read_trust_lines(path, text, [&](const TrustLine& line) -> Result<void> {
    // Must copy: the entry passed in is reused for the next line.
    lines.push_back(line);
    return {};
  }));
  return lines;
}

Result<void> read_trust_lines(const std::filesystem::path& path, std::string_view text,
                              const TrustLineTaker& take) {
  // One line's fields at a time, their room reused from line to line.
  TrustLine entry;
  std::size_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a newline is read like the others.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Counted before lines are passed over, so that the number matches the file as an editor shows
    // it.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    if (const auto fault = trust_line_fault(line); !fault.empty())
      return std::unexpected(damaged_trust_line(path, number, fmt::format("it holds {}", fault)));
    entry.number = number;
    split_fields(line, entry.fields);
    TRY(take(entry));
  }
  return {};
}

std::string trust_comment_lines(std::string_view comment) {
  std::string text;
  std::size_t at = 0;
  while (at < comment.size()) {
    const std::size_t end = std::min(comment.find('\n', at), comment.size());
    text += fmt::format("# {}\n", comment.substr(at, end - at));
    at = end + 1;
  }
  return text;
}

// Fields are written unchecked, so they must already be free of spaces and line breaks to read
// back the same.
std::string write_trust_lines(std::string_view comment, std::span<const std::vector<std::string>> entries) {
  std::string text = trust_comment_lines(comment);
  for (const auto& entry : entries) text += fmt::format("{}\n", fmt::join(entry, " "));
  return text;
}

bool is_trust_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  // ASCII alone, whatever the locale says a letter is.
  static constexpr auto k_id_bytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
      table[c] =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    return table;
  }();
  // The cast keeps a negative `char` from indexing before the table.
  return std::ranges::all_of(id, [](char c) { return k_id_bytes[static_cast<unsigned char>(c)]; });
}

}  // namespace korvella::core::trust
