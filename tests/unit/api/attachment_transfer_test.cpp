/*
 * Uploads attachments to a loopback server and takes apart the multipart form that arrives.
 * upload() runs the whole exchange and returns the received request; the tests then look at its
 * headers and parse its body into parts. The part order is fixed: the file, the sealed content,
 * then the id if one was given. A content type that cannot be parsed ends the call before any
 * request.
 */
#include "api/attachment_transfer.hpp"

#include <gtest/gtest.h>

#include "api/request_shapes.hpp"
#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"

namespace korvella::api {
namespace {

using testing::FakeRetryTiming;
using testing::in_order;
using testing::LoopbackServer;
using testing::reply;

// Holds zero bytes and FF, and ends with CR LF and two dashes, the bytes that open a multipart
// delimiter. The file must come through unchanged in spite of them.
const std::vector<std::uint8_t> k_sealed_file = {0x03, 0x01, 0x00, 0xFF, 0x00, '\r', '\n', '-', '-'};

// Both fields are optional; leaving them unset gives the smallest form, with two parts.
struct Upload {
  std::optional<std::string> id;
  std::optional<std::string> content_type;
};

// Uploads through a server that answers with a created record; gives what it received.
testing::ReceivedRequest upload(const Upload& u) {
  LoopbackServer server(in_order({reply(201, R"({"id":"att-1"})")}));
  FakeRetryTiming timing;
  auto client = testing::test_client(server.base_url(), timing);
  auto created =
      send<upload_attachment>(client, "/api/tasks/t1/attachments", "tok",
                              {k_sealed_file, "U0VBTEVE", u.id, u.content_type}, testing::id_decoder());
  EXPECT_TRUE(created) << created.error().display();
  // ASSERT macros cannot be used in a function that returns a value, so value_or supplies
  // something to compare after a failure, and at(0) below throws if nothing arrived.
  EXPECT_EQ(created.value_or(""), "att-1");
  auto requests = server.requests();
  EXPECT_EQ(requests.size(), 1u);
  return requests.at(0);
}

TEST(UploadAttachment, SendsTheFileAndTheSealedContentAsAForm) {
  auto r = upload({});
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/tasks/t1/attachments");
  EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  EXPECT_EQ(r.header_count("Expect"), 0u);
  // The length is known in advance and announced.
  ASSERT_TRUE(r.header("Content-Length"));
  // The announced length covers the whole form, delimiters and part headers included, not just the
  // file.
  EXPECT_EQ(std::stoul(*r.header("Content-Length")), r.body.size());
  auto content_type = r.header("Content-Type").value_or("");
  EXPECT_TRUE(content_type.starts_with("multipart/form-data; boundary=")) << content_type;

  auto parts = testing::parse_multipart(content_type, r.body);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].header("Content-Disposition"), R"(form-data; name="file"; filename="attachment.bin")");
  // Without a given type the file part has no Content-Type header at all, rather than a default
  // one.
  EXPECT_EQ(parts[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(parts[0].body, std::string(k_sealed_file.begin(), k_sealed_file.end()));
  EXPECT_EQ(parts[1].header("Content-Disposition"), R"(form-data; name="encryptedContent")");
  EXPECT_EQ(parts[1].header("Content-Type"), std::nullopt);
  EXPECT_EQ(parts[1].body, "U0VBTEVE");
}

TEST(UploadAttachment, AnIdAddsAThirdPart) {
  auto r = upload({.id = "att-7", .content_type = std::nullopt});
  auto parts = testing::parse_multipart(r.header("Content-Type").value_or(""), r.body);
  // The id goes last, so the positions of the file and the sealed content do not change.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2].header("Content-Disposition"), R"(form-data; name="id")");
  EXPECT_EQ(parts[2].body, "att-7");
}

TEST(UploadAttachment, TheContentTypeIsSentOnlyWhenNotBlank) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> sent;
  };
  // Empty and all-space values count as not given. Others are sent as they stand, parameters such
  // as the charset included.
  const Case cases[] = {{"image/png", "image/png"},
                        {"text/plain; charset=utf-8", "text/plain; charset=utf-8"},
                        {std::nullopt, std::nullopt},
                        {"", std::nullopt},
                        {"   ", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.value_or("(none)"));
    auto r = upload({.id = std::nullopt, .content_type = c.given});
    auto parts = testing::parse_multipart(r.header("Content-Type").value_or(""), r.body);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].header("Content-Type"), c.sent);
  }
}

TEST(UploadAttachment, AContentTypeThatIsNotAMediaTypeStopsBeforeSending) {
  // These lack the slash or one of its two sides, hold a line break or an inner space, or have a
  // parameter without a value. A line break would otherwise start another header line inside the
  // part.
  for (const char* bad : {"png", "image/", "/png", "image/png\r\nX-Evil: 1", "image /png", "a/b; c"}) {
    SCOPED_TRACE(bad);
    LoopbackServer server(in_order({reply(201, R"({"id":"att-1"})")}));
    FakeRetryTiming timing;
    auto client = testing::test_client(server.base_url(), timing);
    auto r =
        send<upload_attachment>(client, "/api/tasks/t1/attachments", "tok",
                                {k_sealed_file, "x", std::nullopt, std::string(bad)}, testing::id_decoder());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "configuration error: invalid attachment content type: builder error");
    // The server has a good reply ready, so a count of zero shows that the client itself stopped
    // the upload.
    EXPECT_EQ(server.request_count(), 0u);
  }
}

}  // namespace
}  // namespace korvella::api
