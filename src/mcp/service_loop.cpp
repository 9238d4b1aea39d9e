#include "mcp/service_loop.hpp"

#include <fmt/format.h>

#include <exception>
#include <variant>

#include "mcp/initialization.hpp"
#include "mcp/line_reader.hpp"
#include "mcp/message_writer.hpp"
#include "mcp/request_handling.hpp"
#include "mcp/request_threads.hpp"
#include "mcp/rpc_message.hpp"

namespace korvella::mcp {
namespace {

std::string parse_error_line(const Unreadable& line) {
  return message_line(error_message(line.id, k_parse_error, "Parse error"));
}

// What the handshake saw instead of "initialize": its kind and method, the
// method written as a JSON string (so no byte of it can act on a terminal).
std::string describe(const Message& message) {
  auto quoted = [](const std::string& method) { return nlohmann::json(method).dump(-1, ' ', true); };
  if (const auto* request = std::get_if<Request>(&message)) return "request " + quoted(request->method);
  if (const auto* notification = std::get_if<Notification>(&message))
    return "notification " + quoted(notification->method);
  return "a response";
}

std::string send_error(const std::string& error, std::string_view when) {
  return fmt::format("Send message error {}, when {}", error, when);
}

// Before "initialize" only pings are answered. A line that is no message is
// treated as in the serving phase (answered with "Parse error", or dropped)
// and the handshake goes on waiting: a client's stray line should not cost it
// the connection.
std::expected<void, std::string> handshake(LineReader& reader, MessageWriter& writer, PeerRecord& peer) {
  for (;;) {
    std::optional<std::string> line = reader.next();
    if (!line) return std::unexpected(std::string("connection closed: initialize request"));
    Message message = read_message(*line);
    if (const auto* unreadable = std::get_if<Unreadable>(&message)) {
      if (unreadable->answered) (void)writer.write_now(parse_error_line(*unreadable));
      continue;
    }
    const auto* request = std::get_if<Request>(&message);
    if (request != nullptr && request->method == "ping") {
      if (auto failed = writer.write_now(message_line(result_message(request->id, nlohmann::json::object()))))
        return std::unexpected(send_error(*failed, "sending pre-init ping response"));
      continue;
    }
    if (request == nullptr || request->method != "initialize")
      return std::unexpected("expect initialized request, but received: " + describe(message));

    nlohmann::json answer = handle_initialize(request->params, peer);
    answer["protocolVersion"] =
        settle_protocol_version(request->params["protocolVersion"].get_ref<const std::string&>());
    if (auto failed = writer.write_now(message_line(result_message(request->id, std::move(answer)))))
      return std::unexpected(send_error(*failed, "sending initialize response"));
    return {};
  }
}

bool declares_roots(const nlohmann::json& initialize_params) {
  const auto capabilities = initialize_params.find("capabilities");
  return capabilities != initialize_params.end() && capabilities->is_object() &&
         capabilities->contains("roots");
}

// The host's roots are asked for once it is initialized (a file tool that
// comes first asks itself), and again when it says their list changed. Every
// other notification changes nothing the client can see: the one that cancels
// a request names a call that runs to its end anyway, since no tool stops
// half-way.
void follow_roots(HostRoots& roots, std::string_view method) {
  if (method == "notifications/initialized") roots.ask_unless_asked();
  if (method == "notifications/roots/list_changed") roots.ask();
}

void start_request(const std::shared_ptr<McpServer>& server, const std::shared_ptr<MessageWriter>& writer,
                   const std::shared_ptr<PeerRecord>& peer, const ToolTable& tools, RequestThreads& threads,
                   Request request) {
  // A tool call takes its place at the session as it is read, before its
  // thread runs: the next call's thread may well get there first.
  std::shared_ptr<McpServer::SessionPlace> place;
  if (request.method == "tools/call") place = std::make_shared<McpServer::SessionPlace>(*server);
  threads.start([server, writer, peer, &tools, place = std::move(place), request = std::move(request)] {
    Answer answer;
    {
      const McpServer::PlaceInUse in_use(place.get());
      try {
        answer = handle_mcp_request(*server, request, *peer, tools);
      } catch (const std::exception&) {
        // A fault of the server itself, never of the tool: tool failures are results.
        answer = std::unexpected(RpcError{k_internal_error, "Internal error"});
      }
    }
    // A call that never took the session lets the calls behind it go before
    // its answer is written.
    if (place) place->give_up();
    writer->send(answer_line(request.id, std::move(answer)));
  });
}

}  // namespace

std::expected<ServiceEnd, std::string> serve_connection(const std::shared_ptr<McpServer>& server, int in_fd,
                                                         int out_fd) {
  return serve_connection(server, in_fd, out_fd, build_tool_router(), k_drain_limit);
}

std::expected<ServiceEnd, std::string> serve_connection(const std::shared_ptr<McpServer>& server, int in_fd,
                                                         int out_fd, const ToolTable& tools,
                                                         std::chrono::milliseconds drain_limit) {
  LineReader reader(in_fd);
  auto writer = std::make_shared<MessageWriter>(out_fd);
  auto peer = std::make_shared<PeerRecord>();
  if (auto shaken = handshake(reader, *writer, *peer); !shaken) return std::unexpected(shaken.error());

  // No "notifications/initialized" is awaited: a request right after the
  // answer is served.
  writer->start();
  HostRoots& roots = server->host_roots();
  roots.begin(declares_roots(peer->get()), [writer](std::string line) { writer->send(std::move(line)); });
  auto threads = RequestThreads::create();
  while (std::optional<std::string> line = reader.next()) {
    Message message = read_message(*line);
    if (auto* request = std::get_if<Request>(&message)) {
      start_request(server, writer, peer, tools, *threads, std::move(*request));
    } else if (const auto* unreadable = std::get_if<Unreadable>(&message)) {
      if (unreadable->answered) writer->send(parse_error_line(*unreadable));
    } else if (const auto* notification = std::get_if<Notification>(&message)) {
      follow_roots(roots, notification->method);
    } else if (const auto* answer = std::get_if<ClientAnswer>(&message)) {
      // Only the answer to the last roots/list counts; any other is dropped.
      (void)roots.take_answer(*answer);
    }
  }

  const auto deadline = std::chrono::steady_clock::now() + drain_limit;
  const bool finished = threads->finish_by(deadline);
  const bool written = writer->close(deadline);
  roots.end();
  return ServiceEnd{finished && written};
}

}  // namespace korvella::mcp
