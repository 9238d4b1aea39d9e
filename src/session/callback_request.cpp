/*
 * Gathers one HTTP-style request from pieces of any size and checks it on the way. The pieces
 * collect in one buffer; until the head is complete, each added piece triggers a new search for
 * its end, after which the request line and headers are read once. From then on only the buffer's
 * size matters, until the announced body has arrived. The finished request is moved out, so a
 * reader yields one request and is done once it has given an outcome.
 */
#include "session/callback_request.hpp"

#include <span>
#include <string_view>
#include <vector>

#include "api/http_text.hpp"
#include "base/decimal.hpp"
#include "base/text.hpp"

namespace korvella::session::challenge {
namespace {

constexpr std::string_view k_blank_line = "\r\n\r\n";

// Gives views into `head`, without their CR LF, so they hold only as long as its bytes do. The
// result has at least one element, which lets read_head() take the front unchecked. A head that
// ends in the blank line gives two empty last elements: "A\r\n\r\n" becomes "A", "", "".
std::vector<std::string_view> split_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = head.find("\r\n");
    lines.push_back(head.substr(0, end));
    if (end == std::string_view::npos) return lines;
    head.remove_prefix(end + 2);
  }
}

// The first two white-space-separated words of the request line.
bool read_request_line(std::string_view line, CallbackRequest& request) {
  const auto next_word = [&line]() {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::string_view{};
    line.remove_prefix(start);
    const std::size_t end = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(word.size());
    return word;
  };
  request.method = next_word();
  request.target = next_word();
  return !request.method.empty() && !request.target.empty();
}

// A line without a colon is skipped, which also covers the empty lines at the end of the head.
// When a header is repeated the last one counts, but a single unreadable content length refuses
// the request, wherever it stands.
std::expected<void, BadRequest> read_headers(std::span<const std::string_view> lines,
                                             CallbackRequest& request) {
  for (std::string_view line : lines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim_white_space(line.substr(0, colon));
    const std::string_view value = trim_white_space(line.substr(colon + 1));
    if (api::equal_ignoring_ascii_case(name, "content-length")) {
      const auto length = parse_decimal_integer<std::uint64_t>(value);
      if (!length) return std::unexpected(BadRequest::bad_content_length);
      request.content_length = *length;
    } else if (api::equal_ignoring_ascii_case(name, "origin")) {
      request.origin = std::string(value);
    }
  }
  return {};
}

}  // namespace

std::optional<CallbackRequestReader::Outcome> CallbackRequestReader::add(std::string_view piece) {
  m_buffer.append(piece);
  if (!m_head_size) {
    // One return serves two cases: `refused` holds the error of a bad head, or is empty when the
    // head is still incomplete and more bytes are needed.
    if (auto refused = read_head(); refused || !m_head_size) return refused;
  }
  // The sum cannot overflow: the head size is set only after head and body together were found to
  // be within k_max_request_bytes.
  const std::size_t total = *m_head_size + static_cast<std::size_t>(m_request.content_length);
  if (m_buffer.size() < total) return std::nullopt;
  m_request.body = m_buffer.substr(*m_head_size, static_cast<std::size_t>(m_request.content_length));
  return std::move(m_request);
}

// Looks for the end of the head in the whole buffer (the blank line may have
// arrived split across pieces); once found, reads it. An error when the head is
// bad, none when it is fine or still incomplete.
std::optional<CallbackRequestReader::Outcome> CallbackRequestReader::read_head() {
  if (m_buffer.size() < k_blank_line.size()) return std::nullopt;
  const std::size_t end = m_buffer.find(k_blank_line);
  if (end == std::string::npos) {
    // Stops a head that never ends from growing the buffer: 16384 bytes without a blank line are
    // refused, 16383 still wait for more.
    if (m_buffer.size() >= k_max_request_bytes) return std::unexpected(BadRequest::head_too_large);
    return std::nullopt;
  }
  const std::size_t head_size = end + k_blank_line.size();
  const std::string_view head(m_buffer.data(), head_size);
  if (!is_valid_utf8(head)) return std::unexpected(BadRequest::head_not_utf8);

  const std::vector<std::string_view> lines = split_lines(head);
  if (!read_request_line(lines.front(), m_request)) return std::unexpected(BadRequest::no_request_line);
  if (auto headers = read_headers(std::span(lines).subspan(1), m_request); !headers)
    return std::unexpected(headers.error());

  // Compared without adding, so a huge announced length cannot wrap around.
  if (head_size > k_max_request_bytes || m_request.content_length > k_max_request_bytes - head_size)
    return std::unexpected(BadRequest::too_large);
  // Set last, because add() takes a known head size to mean that the head passed every check.
  m_head_size = head_size;
  return std::nullopt;
}

}  // namespace korvella::session::challenge
