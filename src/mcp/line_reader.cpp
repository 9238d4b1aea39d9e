#include "mcp/line_reader.hpp"

#include <unistd.h>

#include <cerrno>

namespace korvella::mcp {
namespace {

constexpr std::size_t k_read_size = 64 * 1024;

std::string take_line(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  return std::string(bytes);
}

}  // namespace

bool LineReader::fill() {
  if (m_ended) return false;
  // Drop what was handed out before growing, so a long session keeps a small buffer.
  if (m_start > 0) {
    m_buffer.erase(0, m_start);
    m_start = 0;
  }
  const std::size_t old_size = m_buffer.size();
  m_buffer.resize(old_size + k_read_size);
  ssize_t n;
  do {
    n = ::read(m_fd, m_buffer.data() + old_size, k_read_size);
  } while (n < 0 && errno == EINTR);
  m_buffer.resize(old_size + (n > 0 ? static_cast<std::size_t>(n) : 0));
  if (n <= 0) m_ended = true;
  return n > 0;
}

std::optional<std::string> LineReader::next() {
  std::size_t searched = m_start;
  for (;;) {
    const std::size_t feed = m_buffer.find('\n', searched);
    if (feed != std::string::npos) {
      std::string line = take_line(std::string_view(m_buffer).substr(m_start, feed - m_start));
      m_start = feed + 1;
      if (!line.empty()) return line;
      searched = m_start;
      continue;
    }
    searched = m_buffer.size() - m_start;  // relative: fill() moves the unread bytes to the front
    if (!fill()) break;
    searched += m_start;
  }
  // The last line may come without a line feed.
  std::string rest = take_line(std::string_view(m_buffer).substr(m_start));
  m_start = m_buffer.size();
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace korvella::mcp
