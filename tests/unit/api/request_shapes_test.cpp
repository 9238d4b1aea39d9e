/*
 * Checks what the request shapes put on the wire and how they turn answers into results. A table
 * from shapes() pairs ten shapes with the method and body they should send, and two tests run
 * every row against a server of its own. The remaining tests single out one rule each: conflicts,
 * bodies that cannot be serialized, joining of addresses, raw bytes and paging headers. All but
 * the address test talk to a loopback server that records the requests.
 */
#include "api/request_shapes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"

namespace korvella::api {
namespace {

using testing::FakeRetryTiming;
using testing::in_order;
using testing::LoopbackServer;
using testing::reply;

// The text below is compared byte for byte with the body sent, so the fields must keep the order
// written here. Sorting by name would put position before title and fail the comparison.
const JsonBody k_shape_body = {{"title", "t"}, {"position", 2}};
constexpr const char* k_body_text = R"({"title":"t","position":2})";

// One row of the table. The name is more than a label: the 204 test looks for "no_content" in it
// to decide what to expect, so a new row must follow that naming.
struct ShapeCase {
  const char* name;
  const char* method;
  bool sends_body;
  // Takes the client as an argument because each test builds one for its own server, after the
  // table has been made.
  std::function<Result<void>(const ApiClient&)> call;
};

// Throws away the decoded value and keeps the error, so that shapes with different result types
// fit the same std::function. A Conflict also counts as success once it has passed through here.
template <class T>
Result<void> drop(Result<T> r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// The lambdas capture by copy because they run after this function has returned; references to ids
// or p would dangle. Copying p is enough, since it points to a string literal.
std::vector<ShapeCase> shapes() {
  auto ids = testing::id_decoder();
  const char* p = "/api/things/1";
  return {
      {"get_json", "GET", false,
       [=](const ApiClient& c) { return drop(send<get_json>(c, p, "tok", {}, ids)); }},
      {"post_json", "POST", true,
       [=](const ApiClient& c) { return drop(send<post_json>(c, p, "tok", k_shape_body, ids)); }},
      {"post_empty", "POST", false,
       [=](const ApiClient& c) { return drop(send<post_empty>(c, p, "tok", {}, ids)); }},
      {"put_json", "PUT", true,
       [=](const ApiClient& c) { return drop(send<put_json>(c, p, "tok", k_shape_body, ids)); }},
      {"post_json_no_content", "POST", true,
       [=](const ApiClient& c) { return send<post_json_no_content>(c, p, "tok", k_shape_body); }},
      {"put_json_no_content", "PUT", true,
       [=](const ApiClient& c) { return send<put_json_no_content>(c, p, "tok", k_shape_body); }},
      {"delete_no_content", "DELETE", false,
       [=](const ApiClient& c) { return send<delete_no_content>(c, p, "tok", {}); }},
      {"delete_json_no_content", "DELETE", true,
       [=](const ApiClient& c) { return send<delete_json_no_content>(c, p, "tok", k_shape_body); }},
      {"post_json_conflict_aware", "POST", true,
       [=](const ApiClient& c) {
         return drop(send<post_json_conflict_aware>(c, p, "tok", k_shape_body, ids));
       }},
      {"patch_json_conflict_aware", "PATCH", true,
       [=](const ApiClient& c) {
         return drop(send<patch_json_conflict_aware>(c, p, "tok", k_shape_body, ids));
       }},
  };
}

TEST(RequestShapes, EachSendsItsMethodTokenAndBody) {
  for (const auto& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    LoopbackServer server(in_order({reply(200, R"({"id":"x"})")}));
    FakeRetryTiming timing;
    // The extra slashes must vanish when the path is appended: the target expected below starts
    // with a single one.
    auto client = testing::test_client(server.base_url() + "///", timing);
    ASSERT_TRUE(shape.call(client));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, shape.method);
    EXPECT_EQ(r.target, "/api/things/1");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_EQ(r.header_count("Authorization"), 1u);
    EXPECT_EQ(r.body, shape.sends_body ? k_body_text : "");
    // A request without a body must carry no Content-Type at all, which the lookup reports as
    // nullopt and not as an empty string.
    EXPECT_EQ(r.header("Content-Type"),
              shape.sends_body ? std::optional<std::string>("application/json") : std::nullopt);
    // An "Expect: 100-continue" header would ask the server for an interim answer before the body
    // is sent.
    EXPECT_EQ(r.header_count("Expect"), 0u);
  }
}

TEST(RequestShapes, A204IsSuccessOnlyForTheShapesThatDecodeNothing) {
  for (const auto& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    LoopbackServer server(in_order({reply(204)}));
    FakeRetryTiming timing;
    auto client = testing::test_client(server.base_url(), timing);
    auto r = shape.call(client);
    // A 204 has no body, so a shape with a decoder finds nothing to decode and must fail with a
    // Json error. The shapes with "no_content" in their name have no decoder and succeed.
    bool decodes = std::string_view(shape.name).find("no_content") == std::string_view::npos;
    ASSERT_EQ(!r, decodes);
    if (!r) {
      EXPECT_EQ(r.error().kind(), CliError::Kind::Json);
    }
  }
}

TEST(RequestShapes, A409IsAConflictOnlyForTheConflictAwareShapes) {
  // Both calls below get this one reply, so the shape alone makes the difference between an error
  // and a Conflict.
  LoopbackServer server(in_order({reply(409, R"({"overlap":"b2"})")}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  auto plain = send<post_json>(client, "/api/calendar-blocks", "tok", k_shape_body, testing::id_decoder());
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().is_api_status(409));
  auto aware = send<post_json_conflict_aware>(client, "/api/calendar-blocks", "tok", k_shape_body,
                                              testing::id_decoder());
  ASSERT_TRUE(aware);
  ASSERT_TRUE(std::holds_alternative<Conflict>(*aware));
  EXPECT_EQ(std::get<Conflict>(*aware).json_text(), R"({"overlap":"b2"})");
}

TEST(RequestShapes, ABodyTheWriterCannotWriteIsNeverSent) {
  LoopbackServer server(in_order({reply(200, R"({"id":"x"})")}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  // The byte 0xFF cannot occur in UTF-8, so the JSON library refuses to serialize the string. The
  // failure must come back as an Http error in the result and not as an exception.
  JsonBody body = {{"title", "bad \xFF utf-8"}};
  auto r = send<post_json>(client, "/api/tasks", "tok", body, testing::id_decoder());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CliError::Kind::Http);
  EXPECT_TRUE(r.error().message().starts_with("builder error: ")) << r.error().message();
  // The server would have answered 200, so a request that slipped through would show up both as a
  // success and in this count.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ApiClient, JoinsTheBaseUrlAndPathWithOneSlash) {
  struct Case {
    const char* base;
    const char* joined;
  };
  // All trailing slashes of the base go, while a path such as /v2 stays. A base of slashes alone
  // shrinks to nothing and leaves just "/api/x".
  const Case cases[] = {{"https://h.example", "https://h.example/api/x"},
                        {"https://h.example/", "https://h.example/api/x"},
                        {"https://h.example///", "https://h.example/api/x"},
                        {"https://h.example/v2/", "https://h.example/v2/api/x"},
                        {"///", "/api/x"}};
  for (const auto& c : cases) {
    auto client = new_client(c.base);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->address("/api/x"), c.joined);
  }
}

TEST(GetBytes, ReadsTheBodyWithTheBearerToken) {
  LoopbackServer server(in_order({reply(200, ""), reply(404, std::string(600, 'm'))}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  auto empty = send<get_bytes>(client, "/api/attachments/a/content", "tok", {});
  ASSERT_TRUE(empty);
  // An empty body is a valid download of zero bytes, not an error.
  EXPECT_TRUE(empty->empty());
  auto missing = send<get_bytes>(client, "/api/attachments/a/content", "tok", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_api_status(404));
  // The 600-character body is cut to 400 characters in the error message; the three bytes after
  // them are the UTF-8 form of the ellipsis.
  EXPECT_EQ(missing.error().message(), std::string(400, 'm') + "\xE2\x80\xA6");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
}

// Pages ----------------------------------------------------------------------

testing::ScriptedReply page(int status, std::string body, testing::HeaderPairs headers) {
  return reply(status, std::move(body), std::move(headers));
}

TEST(GetPage, ReadsTheRecordsAndBothPagingHeaders) {
  LoopbackServer server(
      in_order({page(200, R"([{"id":"a"},{"id":"b"}])",
                     {{"X-Next-Cursor", "c/1 2"}, {"x-korvella-pagination-contract", "task-id-v1"}}),
                page(200, "[]", {{"x-next-cursor", ""}}), page(200, "[]", {})}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  auto first = send<get_page>(client, "/api/tasks/?limit=2", "tok", {}, testing::id_list_decoder());
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->items, (std::vector<std::string>{"a", "b"}));
  // The cursor comes back exactly as sent, with its slash and space. The scripted replies spell
  // the header name in different cases, so the lookup must ignore case.
  EXPECT_EQ(first->next_cursor, "c/1 2");
  EXPECT_EQ(first->pagination_contract, "task-id-v1");

  auto second = send<get_page>(client, "/api/tasks/", "tok", {}, testing::id_list_decoder());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->next_cursor, "");  // empty, not absent
  EXPECT_EQ(second->pagination_contract, std::nullopt);

  auto third = send<get_page>(client, "/api/tasks/", "tok", {}, testing::id_list_decoder());
  ASSERT_TRUE(third);
  // Without the header the cursor is absent. The caller can tell this from the empty cursor of the
  // second page.
  EXPECT_EQ(third->next_cursor, std::nullopt);
}

}  // namespace
}  // namespace korvella::api
