/*
 * Sends single requests through handle_mcp_request and compares what a client would read. The
 * fixture turns each answer into its outgoing line and parses it back, so the handling of the
 * request and the writing of the answer are tested together. The last test leaves the fixture
 * aside and compares answer_line with message_line directly.
 */
#include "mcp/request_handling.hpp"

#include <gtest/gtest.h>

#include "support/mcp_test_server.hpp"

namespace korvella::mcp {
namespace {

// GoogleTest builds a new fixture for each test, so the peer record starts empty every time but is
// shared by all requests within one test.
class RequestHandling : public ::testing::Test {
 protected:
  // The answer as {"result": ...} or {"error": {"code", "message"}}, read
  // back from the line that leaves for the client.
  nlohmann::json ask(std::string_view method, nlohmann::json params = nullptr) {
    // The id is always 1, which lets the checks below expect it and then remove it from the
    // message.
    Answer answer = handle_mcp_request(*m_server, Request{1, std::string(method), std::move(params)}, m_peer,
                                       korvella::testing::test_tools());
    const std::string line = answer_line(1, std::move(answer));
    EXPECT_TRUE(line.ends_with("}\n")) << line;
    nlohmann::json message = nlohmann::json::parse(line);
    EXPECT_EQ(message["jsonrpc"], "2.0");
    EXPECT_EQ(message["id"], 1);
    message.erase("jsonrpc");
    message.erase("id");
    return message;
  }
  nlohmann::json call(nlohmann::json params) { return ask("tools/call", std::move(params)); }

  std::shared_ptr<McpServer> m_server = korvella::testing::offline_server();
  PeerRecord m_peer;
};

// Builds the same shape that ask returns, so a whole answer can be compared at once.
nlohmann::json error(int code, std::string_view message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}

// The lists are answered empty, not refused. A method that is refused gets -32601 with its own
// name as the message, and that holds for known names such as prompts/get as well as for an
// invented one.
TEST_F(RequestHandling, MethodsOutsideToolsGetFixedAnswers) {
  struct Case {
    std::string method;
    nlohmann::json answer;
  };
  const Case cases[] = {
      {"ping", {{"result", nlohmann::json::object()}}},
      {"prompts/list", {{"result", {{"prompts", nlohmann::json::array()}}}}},
      {"resources/list", {{"result", {{"resources", nlohmann::json::array()}}}}},
      {"resources/templates/list", {{"result", {{"resourceTemplates", nlohmann::json::array()}}}}},
      {"completion/complete", {{"result", {{"completion", {{"values", nlohmann::json::array()}}}}}}},
      {"prompts/get", error(-32601, "prompts/get")},
      {"logging/setLevel", error(-32601, "logging/setLevel")},
      {"tasks/get", error(-32601, "tasks/get")},
      {"resources/read", error(-32601, "resources/read")},
      {"frobnicate", error(-32601, "frobnicate")},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.method), c.answer) << c.method;
}

TEST_F(RequestHandling, ToolCallsAreRoutedByTheExactName) {
  // The tool's text is its arguments as JSON indented by two spaces, so the line feeds and quotes
  // in it must survive being escaped into the answer line and parsed back.
  EXPECT_EQ(call({{"name", "echo"}, {"arguments", {{"text", "hi"}}}}),
            (nlohmann::json{{"result", {{"content", {{{"text", "{\n  \"text\": \"hi\"\n}"}, {"type", "text"}}}},
                                        {"isError", false}}}}));
  EXPECT_EQ(call({{"name", "Echo"}, {"arguments", {{"text", "hi"}}}}), error(-32602, "tool not found"));
  // No arguments are given here, yet the answer is not about the missing field `text`: the name is
  // looked up before the arguments are read.
  EXPECT_EQ(call({{"name", "echo "}}), error(-32602, "tool not found"));
  // A failure inside a tool is a result, never a protocol error.
  EXPECT_EQ(call({{"name", "broken"}}),
            (nlohmann::json{{"result", {{"content", {{{"text", "broken failed: http error: connection refused"},
                                                      {"type", "text"}}}},
                                        {"isError", true}}}}));
}

TEST_F(RequestHandling, ArgumentsThatDoNotReadNeverReachTheTool) {
  // Absent arguments are read like an empty object, so the complaint names the first missing
  // field.
  EXPECT_EQ(call({{"name", "echo"}}), error(-32602, "failed to deserialize parameters: missing field `text`"));
  EXPECT_EQ(call({{"name", "echo"}, {"arguments", {{"text", 1}}}}),
            error(-32602, "failed to deserialize parameters: invalid type: integer `1`, expected a string"));
  // A tool that takes no arguments does not read them at all.
  EXPECT_TRUE(call({{"name", "broken"}, {"arguments", {{"anything", {1, 2}}}}}).contains("result"));
}

// The task check comes first: an unknown tool with a task gets -32603, not "tool not found". A
// known tool gets -32602 instead, and a null task counts as no task, so that call runs.
TEST_F(RequestHandling, TaskAugmentedCallsAreRefusedBeforeAnyLookupError) {
  EXPECT_EQ(call({{"name", "echo"}, {"arguments", {{"text", "x"}}}, {"task", nlohmann::json::object()}}),
            error(-32602, "Tool does not support task-based invocation"));
  EXPECT_EQ(call({{"name", "nope"}, {"task", {{"ttl", 5}}}}), error(-32603, "Task processing not implemented"));
  EXPECT_TRUE(call({{"name", "echo"}, {"arguments", {{"text", "x"}}}, {"task", nullptr}}).contains("result"));
}

TEST_F(RequestHandling, ToolsAreListedSortedWithTheirSchemas) {
  // The cursor is ignored and the whole list comes back in one answer.
  const nlohmann::json tools = ask("tools/list", {{"cursor", "ignored"}})["result"]["tools"];
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0]["name"], "broken");
  // A tool without arguments still has a schema, an object with no properties, and no title.
  EXPECT_EQ(tools[0]["inputSchema"], nlohmann::json::parse(R"({"properties":{},"type":"object"})"));
  EXPECT_EQ(tools[1]["name"], "echo");
  EXPECT_EQ(tools[1]["inputSchema"]["title"], "EchoArgs");
  EXPECT_EQ(tools[1]["description"], "Answer the text.");
  EXPECT_EQ(tools[2]["name"], "gate");
  for (const auto& tool : tools) EXPECT_EQ(tool.size(), 3u) << "name, description and inputSchema only";
}

// On this path the asked version plays no part: one older and one newer than the server's get the
// same answer. The second clientInfo is dropped, since the peer is recorded once.
TEST_F(RequestHandling, EveryInitializeAnswersTheSameAndTheFirstPeerStays) {
  const nlohmann::json first = ask("initialize", {{"protocolVersion", "2024-11-05"}, {"clientInfo", {{"name", "a"}}}});
  const nlohmann::json second = ask("initialize", {{"protocolVersion", "2099-01-01"}, {"clientInfo", {{"name", "b"}}}});
  EXPECT_EQ(first, second);
  EXPECT_EQ(first["result"]["protocolVersion"], "2025-11-25");
  EXPECT_EQ(m_peer.get()["clientInfo"]["name"], "a");
}

// Each kind of answer leaves as the one line message_line writes for it.
TEST(AnswerLine, IsTheMessageLineOfEachKindOfAnswer) {
  struct Case {
    nlohmann::json id;
    Answer answer;
    nlohmann::json message;
  };
  const nlohmann::json tools = {{"tools", nlohmann::json::array()}};
  // The cases take one of each kind: a ready JSON result, a tool result and an error. The tool
  // text holds quotes, a line feed and the byte 0xFF, which is not valid UTF-8, so both ways of
  // writing must treat escapes and bad bytes alike.
  const Case cases[] = {
      {7, AnswerResult(tools), result_message(7, tools)},
      {"r\u00e9 \"1\"", AnswerResult(ToolResult{"a \"b\"\n\xff", true}),
       result_message("r\u00e9 \"1\"", ToolResult{"a \"b\"\n\xff", true}.to_json())},
      {-3, std::unexpected(RpcError{k_invalid_params, "tool not found"}),
       error_message(-3, k_invalid_params, "tool not found")},
  };
  for (const Case& c : cases) EXPECT_EQ(answer_line(c.id, c.answer), message_line(c.message)) << c.message.dump();
}

}  // namespace
}  // namespace korvella::mcp
