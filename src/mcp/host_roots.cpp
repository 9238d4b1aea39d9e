/*
 * Asks the host for its roots, keeps the latest answer and turns file URIs into local paths.
 * begin() supplies the way out, ask() or ask_unless_asked() marks a request as awaited and sends
 * it, and take_answer(), which must run on another thread than a waiting in_force(), stores the
 * folders or the error and wakes the waiters. One mutex guards this state, but lines are sent with
 * it released.
 */
#include "mcp/host_roots.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/text.hpp"

namespace korvella::mcp {
namespace {

constexpr std::string_view k_not_a_root_list = "the MCP host's answer to roots/list is not a list of roots";

std::string roots_request_id(std::uint64_t number) { return fmt::format("roots-{}", number); }

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it; "%41" has size 3 and passes.
    if (i + 2 >= text.size()) return std::nullopt;
    const auto high = hex_digit(text[i + 1]);
    const auto low = hex_digit(text[i + 2]);
    if (!high || !low) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a slash.
    decoded.push_back(static_cast<char>(*high * 16 + *low));
    i += 2;
  }
  return decoded;
}

// The folders of a roots/list result: every root must be an object with a
// text "uri"; only file:// ones name a folder here.
std::expected<std::vector<std::filesystem::path>, std::string> folders_of_roots(const ClientAnswer& answer) {
  if (answer.is_error) {
    const auto code = answer.body.is_object() ? answer.body.find("code") : answer.body.end();
    if (answer.body.is_object() && code != answer.body.end() && code->is_number_integer())
      return std::unexpected(
          fmt::format("the MCP host answered roots/list with error {}", code->get<long long>()));
    return std::unexpected(std::string("the MCP host answered roots/list with an error"));
  }
  const auto roots = answer.body.is_object() ? answer.body.find("roots") : answer.body.end();
  if (!answer.body.is_object() || roots == answer.body.end() || !roots->is_array())
    return std::unexpected(std::string(k_not_a_root_list));
  std::vector<std::filesystem::path> folders;
  for (const nlohmann::json& root : *roots) {
    const auto uri = root.is_object() ? root.find("uri") : root.end();
    if (!root.is_object() || uri == root.end() || !uri->is_string())
      return std::unexpected(std::string(k_not_a_root_list));
    // A URI of another kind is skipped without an error, so the list may end up empty.
    if (auto folder = file_uri_path(uri->get_ref<const std::string&>()))
      folders.push_back(std::move(*folder));
  }
  return folders;
}

}  // namespace

void HostRoots::begin(bool declared, Send send) {
  std::lock_guard lock(m_mutex);
  m_declared = declared;
  m_send = std::move(send);
}

void HostRoots::end() {
  std::lock_guard lock(m_mutex);
  m_send = nullptr;
}

// The line of a new request, counted as the one awaited; empty when nothing
// is to be asked. Sent by the caller outside the lock: the output may be slow.
std::string HostRoots::request_line_to_send() {
  if (!m_declared || !m_send) return {};
  // Set before the line leaves, so an answer that comes at once is already expected. The caller
  // holds m_mutex.
  m_waiting = true;
  return message_line({{"id", roots_request_id(++m_asked)}, {"jsonrpc", "2.0"}, {"method", "roots/list"}});
}

void HostRoots::ask() {
  std::unique_lock lock(m_mutex);
  std::string line = request_line_to_send();
  if (line.empty()) return;
  // The copy stays callable if end() clears m_send once the lock is released.
  Send send = m_send;
  lock.unlock();
  send(std::move(line));
}

void HostRoots::ask_unless_asked() {
  std::unique_lock lock(m_mutex);
  if (m_asked > 0) return;
  std::string line = request_line_to_send();
  if (line.empty()) return;
  Send send = m_send;
  lock.unlock();
  send(std::move(line));
}

bool HostRoots::take_answer(const ClientAnswer& answer) {
  std::lock_guard lock(m_mutex);
  // After a second request only "roots-2" counts: a late "roots-1" is refused and waiters keep
  // waiting, since m_waiting stays true.
  if (!m_waiting || answer.id != roots_request_id(m_asked)) return false;
  m_waiting = false;
  // A failed answer is kept as well, and in_force() returns its text until a newer answer replaces
  // it.
  m_folders = folders_of_roots(answer);
  m_answered.notify_all();
  return true;
}

std::expected<RootsInForce, std::string> HostRoots::in_force(std::chrono::steady_clock::duration limit) {
  // Must come before the lock below, as it takes the same non-recursive mutex itself.
  ask_unless_asked();
  std::unique_lock lock(m_mutex);
  if (!m_declared) return RootsInForce{};
  if (!m_answered.wait_for(lock, limit, [&] { return !m_waiting; }))
    return std::unexpected(
        fmt::format("the MCP host did not answer roots/list within {} s", k_roots_wait.count()));
  if (!m_folders) return std::unexpected(m_folders.error());
  return RootsInForce{true, *m_folders};
}

std::optional<std::filesystem::path> file_uri_path(std::string_view uri) {
  constexpr std::string_view k_scheme = "file://";
  if (uri.size() < k_scheme.size() || ascii_lowercase(uri.substr(0, k_scheme.size())) != k_scheme)
    return std::nullopt;
  std::string_view rest = uri.substr(k_scheme.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string host = ascii_lowercase(rest.substr(0, slash));
  if (!host.empty() && host != "localhost") return std::nullopt;
  // Decoding comes after the cuts, so an encoded "%3F" or "%2F" ends neither the path nor the
  // host: a rest of "localhost/a%20b?x" is cut to "localhost/a%20b" and gives "/a b".
  auto path = percent_decoded(rest.substr(slash));
  // A NUL from "%00" would end the path early in system calls that take C strings.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(std::move(*path));
}

}  // namespace korvella::mcp
