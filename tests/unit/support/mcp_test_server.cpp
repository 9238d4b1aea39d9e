#include "support/mcp_test_server.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/api_client.hpp"
#include "support/memory_credential_store.hpp"

namespace korvella::testing {

using namespace mcp;

namespace {

struct EchoArgs {
  std::string text;
  std::optional<std::int32_t> hold_ms;
};
const json::RecordTable& record_table(json::Tag<EchoArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&EchoArgs::text>("text", "What to answer."),
      arg<&EchoArgs::hold_ms>("hold_ms", "How long to hold the session."),
  };
  static constexpr json::RecordTable table{"EchoArgs", fields, "Arguments for `echo`."};
  return table;
}

std::mutex g_echoed_mutex;
std::vector<std::string> g_echoed;

ToolResult echo(McpServer& server, EchoArgs args) {
  auto session = server.lock_session();
  {
    std::lock_guard lock(g_echoed_mutex);
    g_echoed.push_back(args.text);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(args.hold_ms.value_or(0)));
  return json_tool_result({{"text", args.text}});
}

ToolResult broken(McpServer&) { return tool_failure("broken", CliError::http("connection refused")); }

std::mutex g_gate_mutex;
std::condition_variable g_gate_changed;
bool g_gate_open = true;
std::atomic<int> g_gate_done{0};

ToolResult gate(McpServer& server) {
  auto session = server.lock_session();
  {
    std::unique_lock lock(g_gate_mutex);
    g_gate_changed.wait(lock, [] { return g_gate_open; });
  }
  ++g_gate_done;
  return json_tool_result({{"opened", true}});
}

}  // namespace

std::shared_ptr<McpServer> offline_server() {
  session::Session session{
      .client = api::new_client("http://127.0.0.1:9").value(),
      .email = "ada@korvella.example",
      .tokens = {},
      .dek = {},
      .org_keys = {},
      .key_material = std::nullopt,
      .agent_x25519_sk = std::nullopt,
  };
  static MemoryCredentialStore store;
  return new_mcp_server(std::move(session), store);
}

const ToolTable& test_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&echo>("echo", "Answer the text."),
      tool<&broken>("broken", "Always fail."),
      tool<&gate>("gate", "Wait for the gate."),
  };
  static const ToolTable table(tools);
  return table;
}

void close_gate() {
  std::lock_guard lock(g_gate_mutex);
  g_gate_open = false;
  g_gate_done = 0;
}

void open_gate() {
  {
    std::lock_guard lock(g_gate_mutex);
    g_gate_open = true;
  }
  g_gate_changed.notify_all();
}

int gate_calls_done() { return g_gate_done; }

std::vector<std::string> echoed_texts() {
  std::lock_guard lock(g_echoed_mutex);
  return g_echoed;
}

void forget_echoed_texts() {
  std::lock_guard lock(g_echoed_mutex);
  g_echoed.clear();
}

}  // namespace korvella::testing
