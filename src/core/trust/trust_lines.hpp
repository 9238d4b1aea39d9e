#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"

// The form of the trust files that hold one entry a line: fields separated by
// one space, lines that begin with "#" explaining the file to whoever opens
// it. Ids and keys never hold a space, so a line cannot be made to look like
// two.
namespace korvella::core::trust {

struct TrustLine {
  std::size_t number = 0;                // 1-based, for messages
  std::vector<std::string_view> fields;  // views into the text read
};

// The entries of the text, comment and empty lines left out. A line with a tab,
// a carriage return or another control character, leading, trailing or double
// spaces, or bytes that are not UTF-8 does not read: the error names the file
// (`path`) and the line.
[[nodiscard]] Result<std::vector<TrustLine>> read_trust_lines(const std::filesystem::path& path,
                                                              std::string_view text);

// The same, one entry at a time and nothing kept: each entry is given to
// `take` as it is read (its fields view `text`), and the first error, the
// damaged line's or `take`'s, ends the reading. For files of many lines.
using TrustLineTaker = std::function<Result<void>(const TrustLine&)>;
[[nodiscard]] Result<void> read_trust_lines(const std::filesystem::path& path, std::string_view text,
                                            const TrustLineTaker& take);

// Why one line of such a file cannot be taken apart ("a control character"),
// as those readers word it; empty when it can.
std::string_view trust_line_fault(std::string_view line);

// The comment lines of such a file, each line of `comment` after "# ".
std::string trust_comment_lines(std::string_view comment);

// The text of such a file: `comment`, each of its lines after "# ", then each
// entry's fields joined by single spaces, one a line.
std::string write_trust_lines(std::string_view comment, std::span<const std::vector<std::string>> entries);

// Whether an id may stand as a field: letters, digits, "-" and "_", at most 128.
bool is_trust_id(std::string_view id);

}  // namespace korvella::core::trust
