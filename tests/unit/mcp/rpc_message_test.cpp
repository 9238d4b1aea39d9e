/*
 * Tests both directions of the message format: read_message sorts an incoming line into one of
 * four kinds, and message_line turns an outgoing message into text. The reading tests mostly go
 * through kind_of, which folds the result into a short text so that a table can list line and
 * outcome side by side.
 */
#include "mcp/rpc_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvella::mcp {
namespace {

// A message in one word, for tables: "request <method> <id>", "notification
// <method>", "answer", "parse error <id>" or "dropped".
std::string kind_of(std::string_view line) {
  // The three readable kinds are tried first. What remains must be Unreadable, and std::get would
  // throw if it were not.
  Message message = read_message(line);
  if (auto* r = std::get_if<Request>(&message)) return "request " + r->method + " " + r->id.dump();
  if (auto* n = std::get_if<Notification>(&message)) return "notification " + n->method;
  if (std::holds_alternative<ClientAnswer>(message)) return "answer";
  const auto& u = std::get<Unreadable>(message);
  // An unreadable line carries its own decision: answered tells whether the client hears of it,
  // and id is what that answer goes under.
  return u.answered ? "parse error " + u.id.dump() : "dropped";
}

TEST(ReadMessage, SortsLinesIntoRequestsNotificationsAnswersAndFaults) {
  struct Case {
    std::string line;
    std::string kind;
  };
  // An id that is a whole number or a text is kept even when the rest is wrong, so "jsonrpc":"1.0"
  // with id 1 gives "parse error 1". An id of 1.5 or null cannot be used, and the answer goes
  // under null. A bad notifications/cancelled is still answered, because the server knows that
  // method; an unknown notification is dropped even with the usable id 9.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "request ping 1"},
      {R"({"jsonrpc":"2.0","id":"a-1","method":"tools/list","params":{"cursor":"x"}})", "request tools/list \"a-1\""},
      {R"({"jsonrpc":"2.0","id":-7,"method":"whatever/else","params":[1]})", "request whatever/else -7"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "notification notifications/initialized"},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})",
       "notification notifications/cancelled"},
      {R"({"jsonrpc":"2.0","id":4,"result":{}})", "answer"},
      {R"({"jsonrpc":"2.0","id":4,"error":{"code":1,"message":"m"}})", "answer"},
      // Not JSON at all, or not a JSON-RPC 2.0 object.
      {"{this is not json", "parse error null"},
      {"[1,2]", "parse error null"},
      {R"({"id":1,"method":"ping"})", "parse error 1"},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", "parse error 1"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", "parse error null"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", "parse error null"},
      {R"({"jsonrpc":"2.0","id":1,"method":7})", "parse error 1"},
      {R"({"jsonrpc":"2.0","id":1})", "parse error 1"},
      // A method the server knows, with params that method cannot take: answered
      // under the request's id, so the client learns which call failed.
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{}})", "parse error 2"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":5}})", "parse error 2"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"x","arguments":"a"}})", "parse error 2"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"x","task":1}})", "parse error 2"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":[]})", "parse error 2"},
      {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{}}})",
       "parse error 3"},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})", "parse error null"},
      // Lines that look like notifications nobody defined are dropped unanswered.
      {R"({"jsonrpc":"1.0","method":"custom/thing"})", "dropped"},
      {R"({"method":"notifications/whatever","id":9})", "dropped"},
      {R"({"jsonrpc":"2.0","method":"notifications/whatever","id":9.5})", "dropped"},
      {R"({"method":"notifications/cancelled"})", "parse error null"},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_of(c.line), c.kind) << c.line;
}

// A null under arguments or task is accepted, where a text or a number in the same place makes the
// call unreadable.
TEST(ReadMessage, AToolCallKeepsItsParamsAndNullStandsForNone) {
  Message message = read_message(
      R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"list_agents","arguments":null,"task":null}})");
  const auto& request = std::get<Request>(message);
  EXPECT_EQ(request.params["name"], "list_agents");
  EXPECT_TRUE(request.params["arguments"].is_null());
}

TEST(ReadMessage, DeepNestingAndInvalidUtf8AreNoMessages) {
  // The brackets balance and the method is one the server does not know, so only the depth of 200
  // can be the reason for refusal. The answer goes under null although the line has id 1.
  std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"x","params":)" + std::string(200, '[') +
                     std::string(200, ']') + "}";
  EXPECT_EQ(kind_of(deep), "parse error null");
  EXPECT_EQ(kind_of("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}"), "parse error null");
}

TEST(RpcAnswers, AreOneCompactLineWithTheIdUnchanged) {
  // Keys leave in sorted order, as nlohmann::json keeps its objects sorted: b is given first but a
  // is written first. The line feed inside the value is escaped, so the only raw one is the end of
  // the line.
  EXPECT_EQ(message_line(result_message("r-1", {{"b", 1}, {"a", "\n"}})),
            "{\"id\":\"r-1\",\"jsonrpc\":\"2.0\",\"result\":{\"a\":\"\\n\",\"b\":1}}\n");
  // A null id is written out, not left away.
  EXPECT_EQ(message_line(error_message(nullptr, k_parse_error, "Parse error")),
            "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n");
  // Bytes that are not UTF-8 cannot stop an answer from leaving.
  EXPECT_EQ(message_line(result_message(1, "a\xff")), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"a\xEF\xBF\xBD\"}\n");
}

}  // namespace
}  // namespace korvella::mcp
