/*
 * Drives the real HTTP client over loopback connections and checks what reaches the server and how
 * failures are reported. Scripted replies can be late, dropped, cut short or announced as larger
 * than they are. Most tests go through send with a request shape; a few call send_with_retry and a
 * reader by hand to choose which of the two clients is used. API calls have a time limit and a
 * small body ceiling, byte transfers have no overall time limit and a ceiling of their own. A
 * write that may have been applied must be marked as unanswered.
 */
#include "api/http_client.hpp"

#include <gtest/gtest.h>

#include "api/answer_readers.hpp"
#include "api/error_mapping.hpp"
#include "api/request_shapes.hpp"
#include "base/build_info.hpp"
#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"

namespace korvella::api {
namespace {

using std::chrono::milliseconds;
using testing::FakeRetryTiming;
using testing::in_order;
using testing::LoopbackServer;
using testing::reply;
using testing::ScopedEnv;
using testing::ScriptedReply;

TEST(HttpClient, SendsTheUserAgentAndNoExpectBeforeALargeBody) {
  LoopbackServer server(in_order({reply(204)}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  // libcurl asks "Expect: 100-continue" before bodies above 1 MiB unless told not to.
  JsonBody body = {{"blob", std::string(2 << 20, 'a')}};
  ASSERT_TRUE(send<post_json_no_content>(client, "/api/x", "tok", body));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), std::string("korvella-cli/") + build::k_version);
  EXPECT_EQ(requests[0].header_count("Expect"), 0u);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // The 11 extra bytes are the JSON around the 2 MiB text: {"blob":""}.
  EXPECT_EQ(requests[0].body.size(), (2u << 20) + 11);
}

TEST(HttpClient, ConsecutiveRequestsShareOneConnection) {
  // The single reply serves all 22 requests below, so this relies on the server repeating its last
  // reply. The post and the delete accept that 200 although it has a body.
  LoopbackServer server(in_order({reply(200, R"({"id":"a"})")}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(send<get_json>(client, "/api/tasks/a", "tok", {}, testing::id_decoder()));
  ASSERT_TRUE(send<post_json_no_content>(client, "/api/x", "tok", JsonBody::object()));
  ASSERT_TRUE(send<delete_no_content>(client, "/api/x", "tok", {}));
  // 20 reads, one post and one delete, all over the one connection counted next.
  EXPECT_EQ(server.request_count(), 22u);
  EXPECT_EQ(server.connections_accepted(), 1);
}

// libcurl would send the request once more on a fresh connection: the first
// sending may have been applied, so the failure is reported instead.
TEST(HttpClient, ARequestWhoseReusedConnectionClosesWithoutAnswerIsNotSentAgain) {
  ScriptedReply dropped;
  dropped.drop = true;
  // The first reply opens the connection to be reused, the second closes it without an answer, and
  // the third is there for the request after that. If the post were sent again, it would take the
  // third reply and succeed.
  LoopbackServer server(in_order({reply(200, R"({"id":"a"})"), dropped, reply(200, R"({"id":"b"})")}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  ASSERT_TRUE(send<get_json>(client, "/api/tasks/a", "tok", {}, testing::id_decoder()));
  auto posted = send<post_json_no_content>(client, "/api/tasks/a/comments?x=1", "tok", JsonBody::object());
  ASSERT_FALSE(posted);
  // The query "?x=1" of the request is left out of the address in the message.
  EXPECT_EQ(posted.error().display(), "http error: error sending request for url (" + server.base_url() +
                                          "/api/tasks/a/comments): the connection closed before any answer");
  EXPECT_TRUE(posted.error().is_unanswered_write());
  EXPECT_EQ(server.request_count(), 2u);
  // The next request goes out on a new connection as usual.
  auto id = send<get_json>(client, "/api/tasks/b", "tok", {}, testing::id_decoder());
  ASSERT_TRUE(id) << id.error().display();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Equal connection numbers prove that the drop hit a reused connection, which is the case in
  // question; otherwise the test would show nothing about it.
  EXPECT_EQ(requests[0].connection, requests[1].connection);
  EXPECT_NE(requests[2].connection, requests[1].connection);
}

TEST(HttpClient, AnAnswerSlowerThanTheRequestTimeOutGivesTheTimeOutText) {
  ScriptedReply slow = reply(200, R"({"id":"a"})");
  // Five times the 300 ms limit below, so the time-out comes well before the answer.
  slow.delay = milliseconds(1500);
  LoopbackServer server(in_order({slow}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing, milliseconds(300));
  auto id = send<get_json>(client, "/api/x", "tok", {}, testing::id_decoder());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().display(),
            "http error: request timed out; check the connection and Korvella API availability, then retry");
  EXPECT_EQ(server.request_count(), 1u);  // a time-out is never repeated
}

TEST(HttpClient, AConnectionThatIsNeverAcceptedGivesTheTimeOutText) {
  testing::UnansweredListener listener;
  FakeRetryTiming timing;
  // The 5000 ms are for the whole request and the 200 ms for connecting. Finishing within 3000 ms
  // shows that the connect limit ended the call, as the request limit would have taken longer.
  auto client = testing::test_client(listener.base_url(), timing, milliseconds(5000), milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  auto id = send<get_json>(client, "/api/x", "tok", {}, testing::id_decoder());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message(), k_timeout_text);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(3000));
}

TEST(HttpClient, TheTransferClientHasNoOverallTimeOut) {
  ScriptedReply slow = reply(200, "sealed-bytes");
  // More than twice the 300 ms limit set below, yet the transfer has to succeed.
  slow.delay = milliseconds(700);
  LoopbackServer server(in_order({slow}));
  FakeRetryTiming timing;
  // An API call on the same settings times out; the transfer waits for its bytes.
  auto client = testing::test_client(server.base_url(), timing, milliseconds(300));
  auto bytes = send<get_bytes>(client, "/api/tasks/t/attachments/a/content", "tok", {});
  ASSERT_TRUE(bytes) << bytes.error().display();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "sealed-bytes");
}

// A body that stops before its announced length, then (after `stall`) a closed connection.
ScriptedReply broken_body(int status, milliseconds stall = milliseconds(0)) {
  ScriptedReply r = reply(status, R"({"id":)");
  // Only the 6 bytes of {"id": are sent out of 500 announced, so the client sees the body end too
  // early.
  r.announced_length = 500;
  r.stall = stall;
  return r;
}

TEST(HttpClient, ABodyThatBreaksOffIsReadAsEachReaderSays) {
  LoopbackServer server(in_order({broken_body(200)}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);

  auto bytes = send<get_bytes>(client, "/api/a", "tok", {});
  ASSERT_FALSE(bytes);
  // The two readers describe the same broken body alike but differ in kind: Http for bytes, Json
  // for a decoded record.
  EXPECT_EQ(bytes.error().kind(), CliError::Kind::Http);
  EXPECT_TRUE(bytes.error().message().starts_with("error reading response body from url ("))
      << bytes.error().message();

  auto id = send<get_json>(client, "/api/a", "tok", {}, testing::id_decoder());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind(), CliError::Kind::Json);
  EXPECT_TRUE(id.error().message().starts_with("error reading response body from url ("))
      << id.error().message();
}

TEST(HttpClient, AnErrorBodyThatBreaksOffGivesAnEmptyMessage) {
  LoopbackServer server(in_order({broken_body(500)}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  // send_with_retry hands the 500 on as an answer, with the broken body noted in it; only
  // ensure_success turns it into an error.
  auto done = ensure_success(*send_with_retry(client.request("GET", "/api/a")));
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().is_api_status(500));
  EXPECT_EQ(done.error().message(), "");
}

TEST(HttpClient, ATimeOutWhileReadingABodyIsTheTimeOutTextOnlyForBytes) {
  // The status arrives at once and the body then stalls for 2000 ms, so the 300 ms limit strikes
  // in the middle of the body.
  LoopbackServer server(in_order({broken_body(200, milliseconds(2000))}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing, milliseconds(300));
  // The request is made by hand because get_bytes would use the transfer client, which has no
  // overall time limit, and would not time out here.
  auto bytes = read_bytes(*send_with_retry(client.request("GET", "/api/a")));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().display(), std::string("http error: ") + std::string(k_timeout_text));

  auto id = read_json(*send_with_retry(client.request("GET", "/api/a")), testing::id_decoder());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind(), CliError::Kind::Json);
  EXPECT_NE(id.error().message(), k_timeout_text);
}

// How a request goes out in the table below.
enum class Sent { write, conflict_aware_write, read, read_as_post };

// Sends one request of the given sort and keeps only its error, so that all four sorts fit one
// table.
Result<void> send_as(Sent sent, const ApiClient& client) {
  const JsonBody body = {{"id", "t1"}};
  // Generic because the request shapes return different result types; the decoded value is
  // dropped.
  auto error_of = [](auto result) -> Result<void> {
    if (result) return {};
    return std::unexpected(std::move(result).error());
  };
  switch (sent) {
    case Sent::write:
      return error_of(send<post_json>(client, "/api/tasks/", "tok", body, testing::id_decoder()));
    case Sent::conflict_aware_write:
      return error_of(
          send<post_json_conflict_aware>(client, "/api/blocks", "tok", body, testing::id_decoder()));
    case Sent::read:
      return error_of(send<get_json>(client, "/api/tasks/t1", "tok", {}, testing::id_decoder()));
    // A POST that only reads must not count as a write, so the shape decides and not the method.
    case Sent::read_as_post:
      return error_of(send<post_json_read>(client, "/api/materials", "tok", body, testing::id_decoder()));
  }
  // Reached only with a value outside the enum. It means success, which the table's ASSERT_FALSE
  // would report.
  return {};
}

ScriptedReply dropped() {
  ScriptedReply r;
  r.drop = true;
  return r;
}

// A good 201 that comes 500 ms after the 300 ms limit of the test: the server did accept the
// write, but the client has given up by then.
ScriptedReply late() {
  ScriptedReply r = reply(201, R"({"id":"t1"})");
  r.delay = milliseconds(800);
  return r;
}

// Once a write has gone out, an answer that is lost, cut off or late leaves it
// perhaps applied; an answer that refuses it, a read, and a request that never
// left do not.
TEST(HttpClient, AWriteThatWentOutWithoutAWholeAnswerIsAnUnansweredWrite) {
  // A success status with a cut body is unanswered, as the write went through and its record is
  // lost. With a 409 the status has already refused the write, so losing the body changes nothing
  // and the kind stays Api.
  const struct {
    const char* name;
    ScriptedReply answer;
    Sent sent;
    CliError::Kind kind;
    bool unanswered;
  } cases[] = {
      {"lost", dropped(), Sent::write, CliError::Kind::Http, true},
      {"late", late(), Sent::write, CliError::Kind::Http, true},
      {"cut", broken_body(201), Sent::write, CliError::Kind::Json, true},
      {"cut, conflict-aware", broken_body(200), Sent::conflict_aware_write, CliError::Kind::Json, true},
      {"refused, its body cut", broken_body(409), Sent::write, CliError::Kind::Api, false},
      {"refused", reply(403, "not yours"), Sent::write, CliError::Kind::Api, false},
      {"a read lost", dropped(), Sent::read, CliError::Kind::Http, false},
      {"a read sent as a POST, lost", dropped(), Sent::read_as_post, CliError::Kind::Http, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(in_order({c.answer}));
    FakeRetryTiming timing;
    auto client = testing::test_client(server.base_url(), timing, milliseconds(300));
    auto sent = send_as(c.sent, client);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind(), c.kind) << sent.error().display();
    EXPECT_EQ(sent.error().is_unanswered_write(), c.unanswered) << sent.error().display();
    // The server would repeat its reply for another request, so a count of one shows that nothing
    // was sent twice, the reads included.
    EXPECT_EQ(server.request_count(), 1u);
  }

  // A write that never got a connection was not applied.
  testing::UnansweredListener listener;
  FakeRetryTiming timing;
  auto client = testing::test_client(listener.base_url(), timing, milliseconds(5000), milliseconds(200));
  auto sent = send_as(Sent::write, client);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), k_timeout_text);
  // The message is the same as for a late answer, so this flag is what tells the two cases apart.
  EXPECT_FALSE(sent.error().is_unanswered_write());
}

// Small ceilings stand in for the real 64 MiB and 1 GiB.
ApiClient client_with_ceilings(const std::string& base_url, const FakeRetryTiming& timing,
                               std::size_t max_answer, std::size_t max_transfer) {
  // Both time limits are 2 seconds. The first ceiling applies to API answers, the second to byte
  // transfers.
  ClientOptions options{milliseconds(2000), milliseconds(2000), timing.timing()};
  options.max_answer_bytes = max_answer;
  options.max_transfer_bytes = max_transfer;
  auto client = new_client(base_url, options);
  EXPECT_TRUE(client);
  return std::move(*client);
}

TEST(HttpClient, AnswerBodiesBeyondTheCeilingAreAnHttpErrorWhateverTheStatusOrReader) {
  // One byte over the ceiling of 1024.
  const std::string over(1025, 'x');
  ScriptedReply announced_only = reply(200, "x");  // announces far more than it sends
  // 2 to the power of 40 bytes are announced and one is sent, so the refusal must rest on the
  // announced length and not on bytes received.
  announced_only.announced_length = std::size_t{1} << 40;
  LoopbackServer server(in_order({reply(200, over), reply(500, over), announced_only, reply(200, over)}));
  FakeRetryTiming timing;
  auto client = client_with_ceilings(server.base_url(), timing, 1024, 4096);
  const std::string refused =
      "http error: answer body from url (" + server.base_url() + "/api/a) exceeds 1024 bytes";

  auto id = send<get_json>(client, "/api/a", "tok", {}, testing::id_decoder());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().display(), refused);
  // Beyond the ceiling even a 500 does not become an answer: send_with_retry itself returns the
  // error, so the status is not reported.
  auto failed = send_with_retry(client.request("GET", "/api/a"));  // status 500
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), refused);
  auto announced = send<get_json>(client, "/api/a", "tok", {}, testing::id_decoder());
  ASSERT_FALSE(announced);
  EXPECT_EQ(announced.error().display(), refused);
  // The transfer client has its own, larger ceiling: the same body passes there.
  auto bytes = send<get_bytes>(client, "/api/a", "tok", {});
  ASSERT_TRUE(bytes) << bytes.error().display();
  // 1025 bytes are over the 1024 for API answers but under the 4096 for transfers.
  EXPECT_EQ(bytes->size(), over.size());
  EXPECT_EQ(server.request_count(), 4u);  // a refused body is never asked for again
}

TEST(HttpClient, ABodyExactlyAtTheCeilingIsReadWhole) {
  // The JSON around the id takes 9 bytes, 7 before and 2 after, so an id of 1015 characters makes
  // exactly 1024. The ceiling itself is still allowed.
  const std::string body = R"({"id":")" + std::string(1024 - 9, 'a') + R"("})";
  ASSERT_EQ(body.size(), 1024u);
  LoopbackServer server(in_order({reply(200, body)}));
  FakeRetryTiming timing;
  auto client = client_with_ceilings(server.base_url(), timing, 1024, 1024);
  auto id = send<get_json>(client, "/api/a", "tok", {}, testing::id_decoder());
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(id->size(), 1024u - 9);
}

TEST(HttpClient, TransfersBeyondTheirCeilingAreRefusedInMiB) {
  const std::size_t mib = std::size_t{1} << 20;
  ScriptedReply huge = reply(200, "x");
  huge.announced_length = 3 * mib;
  LoopbackServer server(in_order({huge}));
  FakeRetryTiming timing;
  // The 3 MiB announced are over the transfer ceiling of 2 MiB. The message names the ceiling, not
  // the size of the body, and gives it in MiB where the smaller one above was in bytes.
  auto client = client_with_ceilings(server.base_url(), timing, 1024, 2 * mib);
  auto bytes = send<get_bytes>(client, "/api/a", "tok", {});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().display(),
            "http error: answer body from url (" + server.base_url() + "/api/a) exceeds 2 MiB");
}

TEST(HttpClient, RefusesSchemesOtherThanHttp) {
  for (const char* base : {"ftp://127.0.0.1", "file:///etc", "gopher://x", "no scheme at all"}) {
    SCOPED_TRACE(base);
    FakeRetryTiming timing;
    auto client = testing::test_client(base, timing);
    // The refusal shows up when a request is sent, as an Http error from building it, not when the
    // client is made.
    auto id = send<get_json>(client, "/api/x", "tok", {}, testing::id_decoder());
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().kind(), CliError::Kind::Http);
    EXPECT_TRUE(id.error().message().starts_with("builder error: ")) << id.error().message();
  }
}

TEST(HttpClient, HonoursTheUpperCaseHttpProxyVariable) {
  // The proxy gets the request in absolute form for a host that does not exist.
  LoopbackServer proxy(in_order({reply(200, R"({"id":"via-proxy"})")}));
  // libcurl by itself reads only the lower-case http_proxy, so the client has to look up the
  // upper-case name. The other three variables are cleared so that the settings of the machine
  // cannot decide the outcome.
  ScopedEnv lower("http_proxy", std::nullopt), upper("HTTP_PROXY", proxy.base_url());
  ScopedEnv no_lower("no_proxy", std::nullopt), no_upper("NO_PROXY", std::nullopt);
  FakeRetryTiming timing;
  auto client = testing::test_client("http://api.korvella.invalid", timing);
  auto id = send<get_json>(client, "/api/x", "tok", {}, testing::id_decoder());
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(*id, "via-proxy");
  ASSERT_EQ(proxy.request_count(), 1u);
  // Names under .invalid do not resolve, so the answer can only have come through the proxy, which
  // is given the full address instead of just the path.
  EXPECT_EQ(proxy.requests()[0].target, "http://api.korvella.invalid/api/x");
}

}  // namespace
}  // namespace korvella::api
