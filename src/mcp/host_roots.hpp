#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/rpc_message.hpp"

// The folders an MCP host lets the file tools work in, its "roots". A host
// that declares the roots capability at "initialize" is asked for them with a
// roots/list request of the server's own once it says it is initialized, and
// again whenever it says they changed. A file tool that comes before the
// answer waits for it, for a while.

namespace korvella::mcp {

// How long a file tool waits for the host's roots.
inline constexpr std::chrono::seconds k_roots_wait{10};

// What the file tools work under in one call.
struct RootsInForce {
  // False when the host declared no roots capability: then no root bounds a path.
  bool declared = false;
  // The local folders of its file:// roots; possibly none, which bounds every path out.
  std::vector<std::filesystem::path> folders;
};

class HostRoots {
 public:
  // Puts one line on the connection's output.
  using Send = std::function<void(std::string line)>;

  // The connection is served: whether the host declared the roots capability,
  // and how the server's own requests leave. Before it, and after end(),
  // nothing is asked and the file tools work as for a host without roots.
  void begin(bool declared, Send send);
  void end();

  // Asks for the host's roots: ask() always (their list changed), the other
  // only when they were never asked for. Nothing when the host declared none.
  void ask();
  void ask_unless_asked();

  // The host's answer to the last roots/list; true when it was that one. An
  // answer to an earlier request, or to none, changes nothing.
  bool take_answer(const ClientAnswer& answer);

  // The roots in force, once the last request is answered: waits up to
  // `limit` for the answer (asking first when nothing was asked yet). Why no
  // path is open when the host answered with an error, with something that is
  // no list of roots, or not in time.
  std::expected<RootsInForce, std::string> in_force(std::chrono::steady_clock::duration limit = k_roots_wait);

 private:
  std::string request_line_to_send();

  std::mutex m_mutex;
  std::condition_variable m_answered;
  bool m_declared = false;
  Send m_send;
  std::uint64_t m_asked = 0;  // requests sent; the last one's id is "roots-{m_asked}"
  bool m_waiting = false;     // the last request is not answered yet
  std::expected<std::vector<std::filesystem::path>, std::string> m_folders;
};

// The local path of a file:// URI: "file://", an empty host or "localhost",
// then an absolute path, percent-decoded (it ends at a "?" or "#"). None for
// any other URI, and for one that does not decode to a path.
std::optional<std::filesystem::path> file_uri_path(std::string_view uri);

}  // namespace korvella::mcp
