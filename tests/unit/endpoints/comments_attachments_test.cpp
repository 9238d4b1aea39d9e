/*
 * Drives the comment and attachment calls against a local loopback server and compares the
 * requests that arrive with the expected ones. Plain calls are described as rows, which serve
 * twice: the table test here sends them, and the registration makes them visible to the test that
 * checks every operation has a row. Calls that don't fit a row, such as the multipart upload and
 * the storage download, get their own tests built on Harness, which scripts the replies and keeps
 * a fake session. The last tests follow read_attachment_bytes through its sequence of address
 * read, storage read and service copy.
 */
#include "endpoints/comments_attachments.hpp"

#include <gtest/gtest.h>

#include "support/endpoint_harness.hpp"
#include "support/loopback_server.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

// The encoded form of the row id belongs here because it is pasted into expected paths, while the
// calls themselves take the id handed to each lambda. It must stay above k_task, which is built
// from it during static initialization.
const std::string k_comment_row_id(k_encoded_row_id);
const std::string k_task = "/api/tasks/" + k_comment_row_id;

// Each row holds a name, a call, and then the method, target and optional body expected on the
// wire. The part of a name before any space must match an entry in the list of
// every_operation_test.cpp. A row without a body, such as delete_task_comment, stops after its
// target.
std::vector<EndpointRow> comment_attachment_rows() {
  return {
      {"create_task_attachment", record<records::TaskAttachment>([](auto& s, auto i) {
         // A default request leaves its fields unset, and the expected body is then an empty
         // object rather than no body.
         return create_task_attachment(s, i, CreateAttachmentRequest{});
       }),
       "POST", k_task + "/attachments", "{}"},
      {"get_attachment_download_url", optional_record<records::AttachmentStorageUrl>([](auto& s, auto i) {
         // Special::none_on_409 marks that a 409 here is an answer, not a failure: the service has
         // no storage address to give. read_attachment_bytes depends on this to move on to the
         // service copy.
         return get_attachment_download_url(s, i, "a1");
       }),
       "GET", k_task + "/attachments/a1/download-url", std::nullopt, Special::none_on_409},
      {"get_attachment_content", bytes([](auto& s, auto i) { return get_attachment_content(s, i, "a1"); }),
       "GET", k_task + "/attachments/a1/content"},
      {"delete_task_attachment", nothing([](auto& s, auto i) { return delete_task_attachment(s, i, "a1"); }),
       "DELETE", k_task + "/attachments/a1"},
      {"list_task_comments",
       record<records::CommentList>([](auto& s, auto i) { return list_task_comments(s, i); }), "GET",
       k_task + "/comments"},
      {"create_task_comment", record<records::Comment>([](auto& s, auto i) {
         // The initializer is positional: "c" becomes id, "b" encryptedContent and "t" resourceId.
         // The empty fourth field adds no key to the expected body.
         return create_task_comment(s, i, CreateCommentRequest{"c", "b", "t", {}});
       }),
       "POST", k_task + "/comments", R"({"id":"c","encryptedContent":"b","resourceId":"t"})"},
      {"update_task_comment", record<records::Comment>([](auto& s, auto i) {
         return update_task_comment(s, i, "c1", UpdateCommentRequest{"b", "t"});
       }),
       "PUT", k_task + "/comments/c1", R"({"encryptedContent":"b","resourceId":"t"})"},
      {"delete_task_comment", nothing([](auto& s, auto i) { return delete_task_comment(s, i, "c1"); }),
       "DELETE", k_task + "/comments/c1"},
  };
}

// Registration runs as a side effect of initializing this constant, before any test body starts.
// Nothing reads the value, hence maybe_unused, but removing the line would make these operations
// count as having no row.
[[maybe_unused]] const bool k_comment_attachment_rows_registered = register_rows(&comment_attachment_rows);

TEST(CommentAttachmentEndpoints, EveryOperationAsTheTableSays) {
  const auto rows = comment_attachment_rows();
  expect_endpoint_table(k_comment_attachment_endpoints, rows);
}

// ---- the upload, the storage download and the bytes of an attachment ----

struct Harness {
  // Replies are handed out in the order given, so a test lists one for each request it expects.
  // The session is built from the server's address and from timing, so both must exist first.
  explicit Harness(std::vector<ScriptedReply> replies)
      : server(in_order(std::move(replies))), session(test_client(server.base_url(), timing)) {}
  // Members are initialized in declaration order, not in the order of the initializer list. Keep
  // server and timing above session, or the client would be built from objects that don't exist
  // yet.
  LoopbackServer server;
  FakeRetryTiming timing;
  FakeTokenSession session;
};

// The zero byte and 0xFF show up any handling of the file as text: a C string conversion would
// stop after the first byte. The tests compare through the iterator range constructor of
// std::string, which keeps all four.
const std::vector<std::uint8_t> k_file{0x01, 0x00, 0xFF, 'x'};

TEST(AttachmentUpload, SendsTheFormPartsInOrder) {
  struct Case {
    std::optional<std::string> id;
    std::optional<std::string> content_type;
    std::vector<std::string> names;
    std::optional<std::string> file_type;
  };
  // An id adds a third part; without one the form has two. A content type of only blanks is
  // treated like an absent one, so the file part then carries no Content-Type header.
  const Case cases[] = {
      {"a1", "image/png", {"file", "encryptedContent", "id"}, "image/png"},
      {std::nullopt, "   ", {"file", "encryptedContent"}, std::nullopt},
      {std::nullopt, std::nullopt, {"file", "encryptedContent"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.size());
    Harness h({reply(200, sample_json_of<records::TaskAttachment>())});
    auto sent = upload_task_attachment(h.session, "t/1", k_shared_upload_route,
                                       {k_file, "sealed-meta", c.id, c.content_type});
    ASSERT_TRUE(sent) << sent.error().display();
    const auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The slash in the task id "t/1" is escaped to %2F, which keeps the id a single path segment.
    // The route constant supplies the last segment.
    EXPECT_EQ(requests[0].target, "/api/tasks/t%2F1/attachments/member");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
    const auto parts = parse_multipart(requests[0].header("Content-Type").value_or(""), requests[0].body);
    // This has to be an ASSERT, since the lines below index into parts and the third part exists
    // only when an id was given.
    ASSERT_EQ(parts.size(), c.names.size());
    EXPECT_NE(parts[0].header("Content-Disposition").value_or("").find("filename=\"attachment.bin\""),
              std::string::npos);
    EXPECT_EQ(parts[0].body, std::string(k_file.begin(), k_file.end()));
    EXPECT_EQ(parts[0].header("Content-Type"), c.file_type);
    EXPECT_EQ(parts[1].body, "sealed-meta");
    if (c.id) {
      EXPECT_EQ(parts[2].body, *c.id);
    }
  }
}

// A 401 makes the session refresh and send the upload again, so the first request's form can't
// simply be reused once consumed. Both requests must carry the complete file and id, and the
// second must use the new token, tok-2.
TEST(AttachmentUpload, RepeatsWithANewFormAfterARefresh) {
  Harness h({reply(401, "expired"), reply(200, sample_json_of<records::TaskAttachment>())});
  auto sent =
      upload_task_attachment(h.session, "t1", k_private_upload_route, {k_file, "meta", "a1", "text/plain"});
  ASSERT_TRUE(sent) << sent.error().display();
  const auto requests = h.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/api/tasks/t1/attachments/file");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-2");
  for (const auto& request : requests) {
    // Each request is parsed with its own Content-Type header because that header names the
    // boundary, which may differ between the two forms.
    const auto parts = parse_multipart(request.header("Content-Type").value_or(""), request.body);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].body, std::string(k_file.begin(), k_file.end()));
    EXPECT_EQ(parts[2].body, "a1");
  }
}

// Both inputs must fail as Config errors before anything is sent. A route of ".." would otherwise
// be read as a step up in the path instead of a segment. The scripted reply goes unused, and the
// request count of zero proves it.
TEST(AttachmentUpload, RefusesAnUnparsableContentTypeAndADotRoute) {
  Harness h({reply(200, "{}")});
  auto bad_type = upload_task_attachment(h.session, "t1", "file", {k_file, "m", std::nullopt, "not a type"});
  ASSERT_FALSE(bad_type);
  EXPECT_EQ(bad_type.error().kind(), CliError::Kind::Config);
  auto bad_route = upload_task_attachment(h.session, "t1", "..", {k_file, "m", std::nullopt, std::nullopt});
  ASSERT_FALSE(bad_route);
  EXPECT_EQ(bad_route.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(h.server.request_count(), 0u);
}

// Builds a download record whose headers stand for signed ones. The tab inside x-sig is
// deliberate: it is legal within a header value and must arrive unchanged, unlike the newline
// tried further down.
records::AttachmentStorageUrl storage_at(const std::string& url, std::string method = "GET") {
  records::AttachmentStorageUrl storage;
  storage.url = url;
  storage.method = std::move(method);
  storage.headers = {{"x-sig", "abc\tdef"}, {"x-amz-date", "20260101"}};
  return storage;
}

// The address carries its own signature in the query, so method, query and headers must go out
// just as the record gives them. The session's bearer token must stay out of this request, because
// the storage host is not the service.
TEST(StorageDownload, SendsTheRecordsHeadersAndNoBearerToken) {
  Harness h({reply(200, "sealed")});
  auto bytes = download_from_storage(h.session, storage_at(h.server.base_url() + "/bucket/obj?sig=1"));
  ASSERT_TRUE(bytes) << bytes.error().display();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "sealed");
  const auto requests = h.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/bucket/obj?sig=1");
  EXPECT_EQ(requests[0].header("x-sig"), "abc\tdef");
  EXPECT_EQ(requests[0].header("x-amz-date"), "20260101");
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

TEST(StorageDownload, RefusesBadMethodsAndHeadersBeforeSending) {
  Harness h({reply(200, "sealed")});
  auto storage = storage_at(h.server.base_url() + "/o", "G ET");
  auto bad_method = download_from_storage(h.session, storage);
  ASSERT_FALSE(bad_method);
  EXPECT_EQ(bad_method.error().kind(), CliError::Kind::Http);
  EXPECT_EQ(bad_method.error().message(), "invalid storage download method: invalid HTTP method");

  // Starts again from a record with a valid method, so the header value is the only fault left.
  // Replacing the whole header list below does the same for the header name.
  storage = storage_at(h.server.base_url() + "/o");
  storage.headers = {{"x-sig", "a\nb"}};
  auto bad_value = download_from_storage(h.session, storage);
  ASSERT_FALSE(bad_value);
  EXPECT_EQ(bad_value.error().message(), "invalid storage header value: failed to parse header value");

  storage.headers = {{"bad name", "v"}};
  auto bad_name = download_from_storage(h.session, storage);
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().message(), "invalid storage header name: invalid HTTP header name");
  EXPECT_EQ(h.server.request_count(), 0u);
}

// Elsewhere a 401 leads to a refresh and a second request. Here the token was never sent, so a new
// one could not help: the error comes back after one request with no refresh.
TEST(StorageDownload, ADeniedDownloadIsNotRefreshed) {
  Harness h({reply(401, "denied")});
  auto bytes = download_from_storage(h.session, storage_at(h.server.base_url() + "/o"));
  ASSERT_FALSE(bytes);
  EXPECT_TRUE(bytes.error().is_api_status(401));
  EXPECT_EQ(h.session.refreshes, 0);
  EXPECT_EQ(h.server.request_count(), 1u);
}

// Each case lists the targets in the order they must be requested. With status 0 the address read
// answers 409 and the content route follows at once; with 200 the storage bytes are final; with
// 403 the storage is tried first and the content route comes third.
TEST(AttachmentBytes, FallBackToTheServiceCopy) {
  struct Case {
    std::string name;
    int storage_status;  // 0: the service gives no storage address (409)
    std::vector<std::string> targets;
    std::string bytes;
  };
  const Case cases[] = {
      {"no storage address",
       0,
       {"/api/tasks/t1/attachments/a1/download-url", "/api/tasks/t1/attachments/a1/content"},
       "service"},
      {"storage answers", 200, {"/api/tasks/t1/attachments/a1/download-url", "/storage/o"}, "stored"},
      {"storage refuses",
       403,
       {"/api/tasks/t1/attachments/a1/download-url", "/storage/o", "/api/tasks/t1/attachments/a1/content"},
       "service"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler captures this string by reference because the address is only known once the
    // server runs. It is filled in below, before the first request, and declared above the server
    // so that it outlives the handler.
    std::string storage_url;
    LoopbackServer server([&](const ReceivedRequest& request) {
      if (request.target.ends_with("/download-url")) {
        if (c.storage_status == 0) return reply(409, "no storage");
        return reply(200, R"({"url":")" + storage_url + R"(","method":"GET","headers":{},"expiresAt":"x"})");
      }
      if (request.target == "/storage/o") return reply(c.storage_status, "stored");
      return reply(200, "service");
    });
    storage_url = server.base_url() + "/storage/o";
    FakeRetryTiming timing;
    FakeTokenSession session(test_client(server.base_url(), timing));
    auto bytes = read_attachment_bytes(session, "t1", "a1");
    ASSERT_TRUE(bytes) << bytes.error().display();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.bytes);
    std::vector<std::string> targets;
    for (const auto& r : server.requests()) targets.push_back(r.target);
    EXPECT_EQ(targets, c.targets);
  }
}

// Only the 409 of the address read means "use the service copy". A 500 is returned to the caller,
// and the single request shows that the content route was not tried.
TEST(AttachmentBytes, AnErrorOfTheAddressReadIsReturned) {
  Harness h({reply(500, "down")});
  auto bytes = read_attachment_bytes(h.session, "t1", "a1");
  ASSERT_FALSE(bytes);
  EXPECT_TRUE(bytes.error().is_api_status(500));
  EXPECT_EQ(h.server.request_count(), 1u);
}

}  // namespace
}  // namespace korvella::endpoints
