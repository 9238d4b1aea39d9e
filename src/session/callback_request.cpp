#include "session/callback_request.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "api/http_text.hpp"
#include "base/decimal.hpp"
#include "base/text.hpp"

namespace korvella::session::challenge {
namespace {

constexpr std::string_view k_blank_line = "\r\n\r\n";

// Appends one piece; false at the end of the connection or on a failure.
bool read_piece(const ReadSome& read_some, std::string& buffer) {
  std::array<char, k_read_piece_bytes> piece{};
  const auto got = read_some(piece);
  if (!got || *got == 0) return false;
  buffer.append(piece.data(), *got);
  return true;
}

std::expected<std::size_t, BadRequest> read_head(const ReadSome& read_some, std::string& buffer) {
  for (;;) {
    if (!read_piece(read_some, buffer)) return std::unexpected(BadRequest::unreadable);
    if (buffer.size() < k_blank_line.size()) continue;
    if (const std::size_t end = buffer.find(k_blank_line); end != std::string::npos)
      return end + k_blank_line.size();
    if (buffer.size() >= k_max_request_bytes) return std::unexpected(BadRequest::head_too_large);
  }
}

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

std::expected<CallbackRequest, BadRequest> read_callback_request(const ReadSome& read_some) {
  std::string buffer;
  const auto head_size = read_head(read_some, buffer);
  if (!head_size) return std::unexpected(head_size.error());
  const std::string_view head(buffer.data(), *head_size);
  if (!is_valid_utf8(head)) return std::unexpected(BadRequest::head_not_utf8);

  CallbackRequest request;
  const std::vector<std::string_view> lines = split_lines(head);
  if (!read_request_line(lines.front(), request)) return std::unexpected(BadRequest::no_request_line);
  if (auto headers = read_headers(std::span(lines).subspan(1), request); !headers)
    return std::unexpected(headers.error());

  // Compared without adding, so a huge announced length cannot wrap around.
  if (*head_size > k_max_request_bytes || request.content_length > k_max_request_bytes - *head_size)
    return std::unexpected(BadRequest::too_large);
  const std::size_t total = *head_size + static_cast<std::size_t>(request.content_length);
  while (buffer.size() < total) {
    if (!read_piece(read_some, buffer)) return std::unexpected(BadRequest::unreadable);
  }
  request.body = buffer.substr(*head_size, static_cast<std::size_t>(request.content_length));
  return request;
}

}  // namespace korvella::session::challenge
