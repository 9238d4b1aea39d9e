/*
 * Uploads, downloads and deletes task attachments against a scripted service, checking the
 * sealing, the routes used and the files left on disk. On upload the fake reply is built from the
 * received multipart body, and the test then reads that same body back to open its parts. On
 * download a task listing one attachment is served together with its sealed bytes, under the data
 * key for a private task or a resource key for a shared one. Name and bytes are sealed separately,
 * so either can fail to open while the other does.
 */
#include "core/tasks/attachments.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "crypto/sealed_blob.hpp"
#include "ops_fixture.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::tasks {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::opened;
using testing::scheme_and_epoch;
using testing::task_json;

// The length is spelled out because of the zero byte: 4 + 1 + 5 + 1 = 11. Without it the string
// would end after "file", and text handling that cuts or converts bytes would go unnoticed.
const std::string k_plaintext("file\0bytes\xff", 11);

// Binary mode keeps the bytes unchanged. A file that is missing reads as an empty string, so a
// comparison with the expected content fails instead of throwing.
std::string read_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// With an epoch the name takes the v3 form that records it, as on shared tasks; without one it
// takes the form used under the data key. A sealing failure is noted by EXPECT and yields an empty
// string, since ASSERT cannot be used in a function that returns a value.
std::string sealed_name(std::string_view name, ByteView key, std::string_view id,
                        std::optional<std::uint8_t> epoch = std::nullopt) {
  const records::AttachmentContent content{SecretString(name), std::nullopt};
  const std::string binding = "attachment:" + std::string(id);
  auto sealed = epoch ? records::seal_content_v3(content, key, binding, *epoch)
                      : records::seal_content(content, key, binding);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

// Seals the fixed plaintext under its own binding prefix, so that a sealed name and sealed bytes
// with the same key and id cannot be taken for each other.
std::string sealed_bytes(ByteView key, std::string_view id,
                         std::optional<std::uint8_t> epoch = std::nullopt) {
  const std::string binding = "attachmentbytes:" + std::string(id);
  auto sealed = epoch ? crypto::seal_blob_v3(as_bytes(k_plaintext), key, binding, *epoch)
                      : crypto::seal_blob_v2(as_bytes(k_plaintext), key, binding);
  EXPECT_TRUE(sealed.has_value());
  return as_text(sealed.value_or(Bytes{}));
}

// Without a sealed name the encryptedContent field is left out altogether; it is not sent as null.
json attachment_json(std::string_view id, std::optional<std::string> sealed) {
  json a = {{"id", id}, {"contentType", "text/plain"}, {"createdAt", "2026-05-01T00:00:00Z"}};
  if (sealed) a["encryptedContent"] = *sealed;
  return a;
}

class AttachmentsTest : public testing::TaskOpsTest {
 protected:
  // The service answers an upload with the record it stored.
  void echo_upload(std::string_view route) {
    // The reply is computed when the request arrives, because the uploading side chooses the id
    // and it is known only from the third part.
    service.on("POST", "/api/tasks/t1/attachments/" + std::string(route),
               [](const testing::ReceivedRequest& r) {
                 const auto parts = testing::parse_multipart(r.header("Content-Type").value_or(""), r.body);
                 // A malformed upload still gets an answer, with "?" and 0, so the test fails at
                 // its own checks and not inside the handler. The size is that of the sealed
                 // bytes, which differs from the plaintext's.
                 return testing::reply(200, json{{"id", parts.size() == 3 ? parts[2].body : "?"},
                                                 {"contentType", "text/markdown"},
                                                 {"sizeBytes", parts.empty() ? 0 : parts[0].body.size()},
                                                 {"createdAt", "2026-05-01T00:00:00Z"}}
                                                .dump());
               });
  }

  // Returns the parts of the first upload to the route. If there was none it records a failure and
  // returns an empty list, so callers must assert the size before they index.
  std::vector<testing::ReceivedPart> upload_parts(std::string_view route) {
    for (const auto& r : service.requests()) {
      if (r.method == "POST" && r.target == "/api/tasks/t1/attachments/" + std::string(route))
        return testing::parse_multipart(r.header("Content-Type").value_or(""), r.body);
    }
    ADD_FAILURE() << "no upload";
    return {};
  }

  // Task t1 lists attachment a1 with the given sealed name; its bytes are
  // served by the service itself (no storage address).
  void serve_attachment(json task, std::optional<std::string> name, std::string bytes) {
    // Assigns the list and does not append to it, so a test can call this again to swap a1 for
    // another version.
    task["attachments"] = {attachment_json("a1", std::move(name))};
    service.on_json("GET", "/api/tasks/t1", task);
    // The 409 sends the download on to the /content path below.
    service.on("GET", "/api/tasks/t1/attachments/a1/download-url",
               testing::reply(409, R"({"error":"no storage"})"));
    service.on("GET", "/api/tasks/t1/attachments/a1/content", testing::reply(200, std::move(bytes)));
  }
};

TEST_F(AttachmentsTest, APrivateUploadSealsNameAndBytesUnderTheDataKey) {
  service.on_json("GET", "/api/tasks/t1", task_json("t1", "p1"));
  echo_upload("file");
  const auto outcome =
      add_task_attachment(session, dek, "t1", "notes.md", "text/markdown", as_bytes(k_plaintext));
  ASSERT_TRUE(outcome) << outcome.error().display();

  const auto parts = upload_parts("file");
  ASSERT_EQ(parts.size(), 3u);
  const std::string id = parts[2].body;
  // In a written UUID, index 14 is the version digit: 8 digits, a dash, 4 digits and a dash come
  // before it. The id is therefore a version 7 UUID.
  EXPECT_EQ(id[14], '7');
  // The form carries a neutral file name, because this header is readable by the service; the real
  // name is only in the sealed second part.
  EXPECT_NE(parts[0].header("Content-Disposition").value_or("").find("filename=\"attachment.bin\""),
            std::string::npos);
  EXPECT_EQ(parts[0].header("Content-Type"), "text/markdown");
  const auto bytes = crypto::open_sealed_blob(as_bytes(parts[0].body), dek, "attachmentbytes:" + id);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), k_plaintext);
  // The first byte of a sealed blob is its scheme, here 2, the form without an epoch.
  EXPECT_EQ(parts[0].body[0], 2);
  EXPECT_EQ(opened(json(parts[1].body), dek, "attachment:" + id),
            R"({"fileName":"notes.md","thumbnailDataUrl":null})");
  // The file name comes from the caller, as the reply does not contain it. sizeBytes repeats the
  // service's figure and so counts sealed bytes.
  EXPECT_EQ(outcome->value(), (json{{"contentType", "text/markdown"},
                                    {"createdAt", "2026-05-01T00:00:00Z"},
                                    {"fileName", "notes.md"},
                                    {"id", id},
                                    {"sizeBytes", parts[0].body.size()},
                                    {"taskId", "t1"}}));
  EXPECT_EQ(writes(), std::vector<std::string>{"POST /api/tasks/t1/attachments/file"});
}

TEST_F(AttachmentsTest, ASharedUploadGoesToTheMemberRouteSealedAtTheRouteEpoch) {
  // The account holds the resource's keys for epochs 0 and 1, and the route asks for epoch 1, so
  // sealing with the first held key would be caught.
  share_task("t1", "r1", {0, 1}, 1);
  service.on_json("GET", "/api/tasks/t1", testing::shared_task_json("t1", "r1"));
  echo_upload("member");
  const auto outcome =
      add_task_attachment(session, dek, "t1", "plan.pdf", std::nullopt, as_bytes(k_plaintext));
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto parts = upload_parts("member");
  ASSERT_EQ(parts.size(), 3u);
  const std::string id = parts[2].body;
  // No type was given, so the part has no Content-Type header at all.
  EXPECT_FALSE(parts[0].header("Content-Type").has_value());
  // Byte 0 is the scheme and byte 2 the epoch, so these two checks read v3 at epoch 1 straight
  // from the blob.
  EXPECT_EQ(parts[0].body[0], 3);
  EXPECT_EQ(parts[0].body[2], 1);
  EXPECT_TRUE(crypto::open_sealed_blob(as_bytes(parts[0].body), resource_key(1), "attachmentbytes:" + id));
  // A file sealed under the data key would be readable by this account but not by the other
  // members of the task.
  EXPECT_FALSE(crypto::open_sealed_blob(as_bytes(parts[0].body), dek, "attachmentbytes:" + id));
  EXPECT_EQ(scheme_and_epoch(json(parts[1].body)), std::make_pair(3, 1));
  EXPECT_TRUE(opened(json(parts[1].body), resource_key(1), "attachment:" + id));
}

TEST_F(AttachmentsTest, ARefusedRouteUploadsNothing) {
  // The route asks for epoch 3 while only epoch 0 is held, so there is no key to seal with.
  // Falling back to an older epoch or to the data key is not accepted.
  share_task("t1", "r1", {0}, 3);
  service.on_json("GET", "/api/tasks/t1", testing::shared_task_json("t1", "r1"));
  // The upload route would answer, so the empty list of writes below shows a refusal made before
  // sending and not a failed request.
  echo_upload("member");
  const auto outcome = add_task_attachment(session, dek, "t1", "x.txt", std::nullopt, as_bytes(k_plaintext));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), CliError::Kind::Refused);
  EXPECT_TRUE(writes().empty());
}

TEST(AttachmentUploadName, TheGivenTypeWinsElseTheExtensionDecides) {
  // The extension is matched without regard to case, an unknown one gives no type, and a given
  // type wins even over a known extension such as .png.
  const struct {
    std::string path;
    std::optional<std::string> given;
    std::optional<std::string> sent;
  } cases[] = {
      {"dir/README.MD", std::nullopt, "text/markdown"},
      {"dir/README.MD", "", ""},  // blank is used as given: the file part then carries no type
      {"a.weird", std::nullopt, std::nullopt},
      {"photo.png", "application/octet-stream", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const auto name = attachment_upload_name(c.path, c.given);
    ASSERT_TRUE(name) << c.path;
    EXPECT_EQ(name->content_type, c.sent) << c.path;
  }
  // Only the last part of the path is kept, so local directories do not end up in the attachment's
  // name.
  EXPECT_EQ(attachment_upload_name("dir/README.MD", std::nullopt)->file_name, "README.MD");
  // ".." is a last path component but does not name a file.
  const auto none = attachment_upload_name("dir/..", std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "attachment file path must include a file name");
}

TEST_F(AttachmentsTest, DownloadIntoADirectoryUsesTheSealedNameAsANewOwnerOnlyFile) {
  testing::TempDir dir;
  // The name comes from whoever uploaded the file, so only its last component may choose the
  // target: "../../escape/report.txt" has to land as report.txt inside the given directory.
  serve_attachment(task_json("t1", "p1"), sealed_name("../../escape/report.txt", dek, "a1"),
                   sealed_bytes(dek, "a1"));
  const auto result = download_task_attachment_file(session, dek, "t1", "a1", dir.path());
  ASSERT_TRUE(result) << result.error().display();
  const fs::path written = dir.path() / "report.txt";
  EXPECT_EQ(read_back(written), k_plaintext);
  // The file holds decrypted content, so group and others get no access.
  EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // fileName reports the sealed name in full, while outPath shows the shortened one that was
  // really used.
  EXPECT_EQ(*result, (json{{"attachmentId", "a1"},
                           {"bytesWritten", k_plaintext.size()},
                           {"contentType", "text/plain"},
                           {"fileName", "../../escape/report.txt"},
                           {"outPath", written.string()},
                           {"taskId", "t1"}}));
  EXPECT_EQ(service.calls(),
            (std::vector<std::string>{"GET /api/tasks/t1", "GET /api/tasks/t1/attachments/a1/download-url",
                                      "GET /api/tasks/t1/attachments/a1/content"}));
}

TEST_F(AttachmentsTest, ANameThatDoesNotOpenOrIsNotAFileNameBecomesTheDefault) {
  // The four cases are no name at all, a name under a key not held, a directory reference and a
  // name with a line break. The bytes open each time, so a bad name alone must not stop the
  // download.
  const std::vector<std::optional<std::string>> names = {
      std::nullopt, sealed_name("secret.txt", testing::key_of(0x66), "a1"), sealed_name("..", dek, "a1"),
      sealed_name("a\nb", dek, "a1")};
  for (const auto& name : names) {
    // Each case needs an empty directory: all of them write attachment.bin, and a name picked by
    // the download never replaces a file that is there.
    testing::TempDir dir;
    serve_attachment(task_json("t1", "p1"), name, sealed_bytes(dek, "a1"));
    const auto result = download_task_attachment_file(session, dek, "t1", "a1", dir.path());
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(read_back(dir.path() / "attachment.bin"), k_plaintext);
  }
}

TEST_F(AttachmentsTest, ADownloadNeverReplacesOrFollowsWhatIsAlreadyInTheDirectory) {
  testing::TempDir dir;
  const fs::path victim = dir.path() / "victim";
  std::ofstream(victim) << "untouched";
  std::ofstream(dir.path() / "taken.txt") << "mine";
  // The link leads to a file that exists, so opening it for writing in the usual way would
  // overwrite the victim.
  fs::create_symlink(victim, dir.path() / "link.txt");
  for (const std::string name : {"taken.txt", "link.txt"}) {
    serve_attachment(task_json("t1", "p1"), sealed_name(name, dek, "a1"), sealed_bytes(dek, "a1"));
    const auto result = download_task_attachment_file(session, dek, "t1", "a1", dir.path());
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind(), CliError::Kind::Config);
    EXPECT_TRUE(result.error().message().starts_with("could not write attachment file: "))
        << result.error().message();
  }
  EXPECT_EQ(read_back(dir.path() / "taken.txt"), "mine");
  EXPECT_EQ(read_back(victim), "untouched");
}

TEST_F(AttachmentsTest, AnExplicitPathIsReplacedAndAMissingDirectoryIsAWriteError) {
  testing::TempDir dir;
  const fs::path chosen = dir.path() / "chosen.bin";
  // The old text is longer than the 11 bytes written over it, so a file that was not cut to length
  // would show leftovers. A path the user chose is replaced, unlike a name taken from the
  // attachment.
  std::ofstream(chosen) << "an older, longer file";
  serve_attachment(task_json("t1", "p1"), sealed_name("ignored.txt", dek, "a1"), sealed_bytes(dek, "a1"));
  const auto replaced = download_task_attachment_file(session, dek, "t1", "a1", chosen);
  ASSERT_TRUE(replaced) << replaced.error().display();
  EXPECT_EQ(read_back(chosen), k_plaintext);
  EXPECT_EQ(replaced->at("outPath"), chosen.string());
  EXPECT_EQ(replaced->at("fileName"), "ignored.txt");

  const auto missing =
      download_task_attachment_file(session, dek, "t1", "a1", dir.path() / "no" / "such.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), CliError::Kind::Config);
  // Missing parent directories are not created on the user's behalf, not even when the write
  // fails.
  EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

TEST_F(AttachmentsTest, AStorageAddressIsUsedWithoutTheBearerTokenAndFallsBackWhenItFails) {
  // Each pass has a service and session of its own, so the request counts and the search for the
  // storage request see one case only.
  for (const int storage_status : {200, 500}) {
    testing::FakeService fresh;
    session::Session s = testing::session_for(fresh, dek);
    json task = task_json("t1", "p1");
    task["attachments"] = {attachment_json("a1", std::nullopt)};
    fresh.on_json("GET", "/api/tasks/t1", task);
    // The storage address points back at the same fake service, which lets the test inspect the
    // headers that a storage host would receive.
    fresh.on_json("GET", "/api/tasks/t1/attachments/a1/download-url",
                  {{"url", fresh.base_url() + "/storage/a1?sig=1"},
                   {"method", "GET"},
                   {"headers", {{"x-sig", "abc"}}},
                   {"expiresAt", "2026-05-01T01:00:00Z"}});
    fresh.on("GET", "/storage/a1?sig=1",
             testing::reply(storage_status, storage_status == 200 ? sealed_bytes(dek, "a1") : "broken"));
    fresh.on("GET", "/api/tasks/t1/attachments/a1/content", testing::reply(200, sealed_bytes(dek, "a1")));
    const auto opened_attachment = open_task_attachment(s, dek, "t1", "a1");
    ASSERT_TRUE(opened_attachment) << opened_attachment.error().display();
    EXPECT_EQ(std::string(opened_attachment->bytes.begin(), opened_attachment->bytes.end()), k_plaintext);
    // Opening an attachment leaves a missing name empty; the default attachment.bin is applied
    // only when a file is written.
    EXPECT_EQ(opened_attachment->file_name, std::nullopt);
    const auto requests = fresh.requests();
    const auto storage = std::find_if(requests.begin(), requests.end(),
                                      [](const auto& r) { return r.target == "/storage/a1?sig=1"; });
    ASSERT_NE(storage, requests.end());
    // The address may belong to another host, so the session's token must stay out of the request,
    // while the headers given with the address are passed on.
    EXPECT_FALSE(storage->header("Authorization").has_value());
    EXPECT_EQ(storage->header("x-sig"), "abc");
    // With status 200 the bytes are not fetched a second time; with 500 the service's own copy is
    // asked for exactly once.
    EXPECT_EQ(fresh.count_of("GET", "/api/tasks/t1/attachments/a1/content"), storage_status == 200 ? 0u : 1u);
  }
}

TEST_F(AttachmentsTest, AnIdTheTaskDoesNotListIsNotFoundWithoutADownload) {
  serve_attachment(task_json("t1", "p1"), std::nullopt, sealed_bytes(dek, "a1"));
  const auto result = open_task_attachment(session, dek, "t1", "a2");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_api_status(404));
  EXPECT_EQ(result.error().message(), "attachment not found");
  // The 404 is made on this side from the task's attachment list: the one request sent was
  // answered normally.
  EXPECT_EQ(service.calls(), std::vector<std::string>{"GET /api/tasks/t1"});
}

// The task's rings first, then the data key, which opens only what this
// account sealed itself (an older build left it there when the task was
// shared); bytes under any other key are the shared refusal.
TEST_F(AttachmentsTest, SharedBytesOpenWithTheTasksRingsThenTheDataKey) {
  share_task("t1", "r1", {1, 2}, 2);
  // Sealed at epoch 1 while the task stands at epoch 2, so the older keys have to be tried and not
  // just the current one.
  serve_attachment(testing::shared_task_json("t1", "r1"), sealed_name("shared.txt", resource_key(1), "a1", 1),
                   sealed_bytes(resource_key(1), "a1", 1));
  const auto readable = open_task_attachment(session, dek, "t1", "a1");
  ASSERT_TRUE(readable) << readable.error().display();
  EXPECT_EQ(readable->file_name, "shared.txt");

  serve_attachment(testing::shared_task_json("t1", "r1"), sealed_name("mine.txt", dek, "a1"),
                   sealed_bytes(dek, "a1"));
  const auto under_data_key = open_task_attachment(session, dek, "t1", "a1");
  ASSERT_TRUE(under_data_key) << under_data_key.error().display();
  EXPECT_EQ(under_data_key->file_name, "mine.txt");

  // A key that is neither in the rings nor the data key. On a shared task this is a refusal; the
  // next test shows that a private one gives a crypto error.
  serve_attachment(testing::shared_task_json("t1", "r1"),
                   sealed_name("other.txt", testing::key_of(0x99), "a1"),
                   sealed_bytes(testing::key_of(0x99), "a1"));
  const auto foreign = open_task_attachment(session, dek, "t1", "a1");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().kind(), CliError::Kind::Refused);
  EXPECT_EQ(foreign.error().message(), "could not decrypt shared attachment with the resource key");
}

TEST_F(AttachmentsTest, PrivateBytesThatDoNotOpenAreACryptoError) {
  testing::TempDir dir;
  serve_attachment(task_json("t1", "p1"), std::nullopt, sealed_bytes(testing::key_of(0x66), "a1"));
  const auto result = download_task_attachment_file(session, dek, "t1", "a1", dir.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), CliError::Kind::Crypto);
  // The bytes are opened before the file is created, so a failure leaves neither an empty nor a
  // partial file.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(AttachmentsTest, DeletionPreviewsWithoutARequestAndDeletesWhenApplied) {
  const auto preview = delete_task_attachment(session, "t1", "a1", false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(testing::kind_of(*preview), "DryRun delete_task_attachment");
  EXPECT_EQ(preview->value(), (json{{"attachmentId", "a1"}, {"taskId", "t1"}}));
  // The delete route is registered only after this check, and the preview must not have sent even
  // a read.
  EXPECT_TRUE(service.calls().empty());
  service.on("DELETE", "/api/tasks/t1/attachments/a1", testing::reply(204));
  const auto applied = delete_task_attachment(session, "t1", "a1", true);
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(applied->value(), (json{{"attachmentId", "a1"}, {"deleted", true}, {"taskId", "t1"}}));
}

TEST_F(AttachmentsTest, AMetadataRecordSendsOnlyWhatIsGiven) {
  service.on_json("POST", "/api/tasks/t1/attachments",
                  {{"id", "a7"}, {"localPath", "C:/x.txt"}, {"createdAt", "2026-05-02T00:00:00Z"}});
  const auto outcome = create_task_attachment(session, "t1", std::nullopt, "C:/x.txt", 42);
  ASSERT_TRUE(outcome) << outcome.error().display();
  // The content type that was not given is left out of the request, not sent as null.
  EXPECT_EQ(service.body_of("POST", "/api/tasks/t1/attachments"),
            (json{{"localPath", "C:/x.txt"}, {"sizeBytes", 42}}));
  // The result follows the service's reply and not the input: 42 was sent, but the reply has no
  // sizeBytes, so the field is null. Only taskId is added on this side.
  EXPECT_EQ(outcome->value(), (json{{"contentType", nullptr},
                                    {"createdAt", "2026-05-02T00:00:00Z"},
                                    {"id", "a7"},
                                    {"localPath", "C:/x.txt"},
                                    {"sizeBytes", nullptr},
                                    {"taskId", "t1"}}));
}

}  // namespace
}  // namespace korvella::core::tasks
