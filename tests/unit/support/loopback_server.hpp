#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvella::testing {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// A request as the server read it off the wire.
struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  HeaderPairs headers;
  std::string body;    // de-chunked when sent chunked
  int connection = 0;  // which accepted connection carried it, from 0

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

// How the server answers one request.
struct ScriptedReply {
  int status = 200;
  HeaderPairs headers;
  std::string body;
  // Wait this long before writing anything (time-outs).
  std::chrono::milliseconds delay{0};
  // Announce this many body bytes instead of body.size(); with more announced
  // than written, the body breaks off (after `stall`, the connection closes).
  std::optional<std::size_t> announced_length;
  std::chrono::milliseconds stall{0};
  bool close = false;  // close the connection after this answer
  bool drop = false;   // close the connection without a byte of answer
};

// The common reply: a status, a body and some headers.
ScriptedReply reply(int status, std::string body = {}, HeaderPairs headers = {});

// A small HTTP/1.1 server on a loopback address for tests: keep-alive
// connections, each on its own thread, answered by a handler; it records every
// request and counts the connections it accepted.
class LoopbackServer {
 public:
  using Handler = std::function<ScriptedReply(const ReceivedRequest&)>;

  explicit LoopbackServer(Handler handler, std::string address = "127.0.0.1");
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const;
  // "http://{address}:{port}"
  std::string base_url() const;
  std::vector<ReceivedRequest> requests() const;
  std::size_t request_count() const;
  int connections_accepted() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Answers the requests with the replies in order; the last one repeats.
LoopbackServer::Handler in_order(std::vector<ScriptedReply> replies);

// One part of a multipart/form-data body, as a server reads it.
struct ReceivedPart {
  HeaderPairs headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};
// The parts of `body` under the boundary named in `content_type`; empty when it
// does not parse.
std::vector<ReceivedPart> parse_multipart(std::string_view content_type, std::string_view body);

// A TCP port on 127.0.0.1 where nothing listens (connections are refused).
std::uint16_t closed_port();

// A listener whose accept queue is full, so that connecting to it hangs until
// the client gives up: a connect time-out on loopback.
class UnansweredListener {
 public:
  UnansweredListener();
  ~UnansweredListener();
  UnansweredListener(const UnansweredListener&) = delete;
  UnansweredListener& operator=(const UnansweredListener&) = delete;
  std::string base_url() const;

 private:
  int m_listener = -1;
  std::vector<int> m_fillers;
  std::uint16_t m_port = 0;
};

}  // namespace korvella::testing
