/*
 * Checks downloads that go straight to a storage address instead of the API, and the rules on
 * where they may go and which headers travel along. The address and the method are checked before
 * anything is sent, then the given headers are applied, and the address rule holds again for
 * redirects. Loopback servers play the storage, which works because plain http is allowed to this
 * machine. The last test shows the contrast: API requests do not follow redirects at all.
 */
#include "api/storage_download.hpp"

#include <gtest/gtest.h>

#include <map>

#include "api/request_shapes.hpp"
#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"

namespace korvella::api {
namespace {

using testing::FakeRetryTiming;
using testing::in_order;
using testing::LoopbackServer;
using testing::reply;
using Headers = std::map<std::string, std::string>;

TEST(StorageAddress, OnlyHttpsOrPlainHttpToThisMachine) {
  for (const char* ok : {"https://storage.example/b/k?X-Sig=1", "https://10.0.0.1/x", "http://127.0.0.1:9/x",
                         "http://127.9.8.7/x", "http://localhost:8080/x", "http://[::1]:80/x"}) {
    EXPECT_EQ(storage_address_problem(ok), std::nullopt) << ok;
  }
  for (const char* bad : {"http://storage.example/x", "http://127.0.0.1.evil.example/x", "http://10.0.0.1/x",
                          "ftp://storage.example/x", "file:///etc/passwd", "gopher://127.0.0.1/x",
                          "/relative/x", "not a url"}) {
    EXPECT_NE(storage_address_problem(bad), std::nullopt) << bad;
  }
}

TEST(StorageDownload, RefusesAnAddressOrMethodBeforeSending) {
  FakeRetryTiming timing;
  auto client = testing::test_client("https://api.korvella.example", timing);
  auto plain = download_from_storage(client, "http://storage.example/k", "GET", Headers{});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().display(), "http error: the storage address must use https");
  // The method is checked first, so a bad method on a bad address names the method.
  auto method =
      download_from_storage(client, "http://storage.example/k", "GET /x HTTP/1.1\r\nHost: y", Headers{});
  ASSERT_FALSE(method);
  EXPECT_EQ(method.error().display(), "http error: invalid storage download method: invalid HTTP method");
}

TEST(StorageDownload, SendsTheServicesMethodAndHeadersButNeverTheBearerToken) {
  LoopbackServer storage(in_order({reply(200, "sealed")}));
  FakeRetryTiming timing;
  auto client = testing::test_client("https://api.korvella.example", timing);
  // The mixed-case name and the range header show that the headers are passed on without a fixed
  // list of names.
  Headers headers = {{"x-amz-date", "20250101T000000Z"}, {"X-Mixed-Case", "v"}, {"range", "bytes=0-"}};
  auto bytes = download_from_storage(client, storage.base_url() + "/bucket/key?sig=abc", "GET", headers);
  ASSERT_TRUE(bytes) << bytes.error().display();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "sealed");
  auto r = storage.requests().at(0);
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/bucket/key?sig=abc");
  // The API client holds no token of its own, and none is passed to the download, so an
  // Authorization header could come only from the headers map.
  EXPECT_EQ(r.header_count("Authorization"), 0u);
  EXPECT_EQ(r.header("x-amz-date"), "20250101T000000Z");
  EXPECT_EQ(r.header("X-Mixed-Case"), "v");
  EXPECT_EQ(r.header("Range"), "bytes=0-");
}

TEST(StorageDownload, TheMethodIsSentAsWrittenEvenInLowerCase) {
  LoopbackServer storage(in_order({reply(200, "sealed")}));
  FakeRetryTiming timing;
  auto client = testing::test_client("https://api.korvella.example", timing);
  // HTTP methods are case-sensitive, so "get" and "GET" are different methods and the given
  // spelling must reach the server unchanged.
  auto bytes = download_from_storage(client, storage.base_url() + "/k", "get", Headers{});
  ASSERT_TRUE(bytes) << bytes.error().display();
  EXPECT_EQ(storage.requests().at(0).method, "get");
}

TEST(ApplyStorageHeaders, RefusesBadNamesAndValuesWithoutShowingThem) {
  FakeRetryTiming timing;
  auto client = testing::test_client("https://api.korvella.example", timing);
  struct Case {
    Headers headers;
    std::string message;
  };
  // A name must not be empty or contain a space; a value must not contain a line break or the
  // control characters 0x01 and 0x7F. The expected messages give the kind of problem without
  // quoting the name or value.
  const Case cases[] = {
      {{{"bad name", "v"}}, "invalid storage header name: invalid HTTP header name"},
      {{{"", "v"}}, "invalid storage header name: invalid HTTP header name"},
      {{{"x-a", "line\nbreak"}}, "invalid storage header value: failed to parse header value"},
      {{{"x-a", "del\x7F"}}, "invalid storage header value: failed to parse header value"},
      {{{"x-a", "nul\x01"}}, "invalid storage header value: failed to parse header value"},
  };
  for (const auto& c : cases) {
    // Each case needs a new request because apply_storage_headers takes it over by move.
    auto request = prepare_storage_download(client, "https://storage.example/k", "GET");
    ASSERT_TRUE(request);
    auto applied = apply_storage_headers(std::move(*request), c.headers);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(applied.error().message(), c.message);
  }
  // Latin-1 bytes and tabs pass; an empty map changes nothing.
  auto request = prepare_storage_download(client, "https://storage.example/k", "GET");
  auto applied = apply_storage_headers(std::move(*request), Headers{{"x-a", "caf\xE9\tok"}});
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->headers().size(), 1u);
  // The header added before must survive: the count is still 1 after an empty map is applied.
  auto unchanged = apply_storage_headers(std::move(*applied), Headers{});
  EXPECT_EQ(unchanged->headers().size(), 1u);
}

TEST(StorageDownload, ARedirectToAnotherHostLosesTheAuthorizationHeader) {
  LoopbackServer other_host(in_order({reply(200, "moved-bytes")}), "127.0.0.2");
  // The first download uses up the 302; the second gets the 307 and then, after following it to
  // /again, the 200.
  LoopbackServer storage(in_order({reply(302, "", {{"Location", other_host.base_url() + "/copy"}}),
                                   reply(307, "", {{"Location", "/again"}}), reply(200, "same-host")}));
  FakeRetryTiming timing;
  auto client = testing::test_client("https://api.korvella.example", timing);
  Headers headers = {{"Authorization", "Sig storage-signature"}, {"x-amz-date", "d"}};

  auto moved = download_from_storage(client, storage.base_url() + "/k", "GET", headers);
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(std::string(moved->begin(), moved->end()), "moved-bytes");
  auto away = other_host.requests().at(0);
  EXPECT_EQ(away.target, "/copy");
  // Only the credential is dropped on the way to the other host. The x-amz-date header still
  // travels along, as the next check shows.
  EXPECT_EQ(away.header_count("Authorization"), 0u);
  EXPECT_EQ(away.header("x-amz-date"), "d");

  // Within one origin the header stays.
  auto same = download_from_storage(client, storage.base_url() + "/k", "GET", headers);
  ASSERT_TRUE(same) << same.error().display();
  auto requests = storage.requests();
  // One request came from the first download and two from the second, so index 2 is the one sent
  // after the redirect.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, "/again");
  EXPECT_EQ(requests[2].header("Authorization"), "Sig storage-signature");
}

TEST(StorageDownload, ARedirectToPlainHttpElsewhereIsRefused) {
  // The first address is allowed, so the refusal can come only from checking the redirect target
  // by the same rule.
  LoopbackServer storage(in_order({reply(302, "", {{"Location", "http://storage.example/k"}})}));
  FakeRetryTiming timing;
  auto client = testing::test_client("https://api.korvella.example", timing);
  auto r = download_from_storage(client, storage.base_url() + "/k", "GET", Headers{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CliError::Kind::Http);
  // The text is searched for and not compared whole, since the message may hold more than the
  // reason.
  EXPECT_NE(r.error().message().find("the storage address must use https"), std::string::npos)
      << r.error().message();
}

TEST(ApiRequests, NeverFollowRedirects) {
  // Had the redirect been followed, this server would have answered 200 and recorded the request.
  LoopbackServer target(in_order({reply(200, R"({"id":"elsewhere"})")}));
  LoopbackServer api(in_order({reply(302, "see other", {{"Location", target.base_url() + "/api/x"}})}));
  FakeRetryTiming timing;
  auto client = testing::test_client(api.base_url(), timing);
  auto r = send<get_bytes>(client, "/api/x", "tok", {});
  ASSERT_FALSE(r);
  // The 302 itself is handed to the caller as an API error, so the bearer token goes no further
  // than the API host.
  EXPECT_TRUE(r.error().is_api_status(302));
  EXPECT_EQ(target.request_count(), 0u);
}

}  // namespace
}  // namespace korvella::api
