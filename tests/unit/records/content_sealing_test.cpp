/*
 * Seals content documents into base64 text and opens them again, under schemes 2 and 3. A document
 * is first written as JSON, then encrypted with a 32-byte key and a binding string that must be
 * the same when it is opened. Scheme 3 also carries an epoch, which picks the key from a
 * ResourceKeyring on opening. Vectors fix the exact output, and the other tests check the round
 * trip, the order of failures and the refusals of open_attachment_content.
 */
#include "records/content_sealing.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/sealed_blob.hpp"
#include "support/content_fixtures.hpp"
#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::records {
namespace {

using crypto::decode_base64;
using crypto::open_sealed_blob;
using crypto::ResourceKeyring;
using crypto::ScopedRandomSource;
using crypto::seal_document_v2;
using crypto::seal_document_v3;
using testing::from_hex;
using testing::ScriptedRandom;

TEST(ContentSealing, ReproducesEveryVector) {
  const auto vectors = testing::load_vectors("crypto", "content_documents.json");
  for (const auto& v : vectors["sealed"]) {
    SCOPED_TRACE(v["binding"].get<std::string>());
    const auto json = testing::encode_from_fields(v["type"], v["fields"]);
    ASSERT_TRUE(json);
    const Bytes key = from_hex(v["key"].get<std::string>());
    // The nonce comes from the vector through a scripted random source, which makes the output
    // repeatable. The scope must be in place before sealing, and random is declared before it so
    // that it is destroyed after it.
    ScriptedRandom random({from_hex(v["nonce"].get<std::string>())});
    ScopedRandomSource scope(random);
    // Only scheme 3 takes an epoch, so v["epoch"] is read in that branch alone.
    const auto sealed = v["scheme"] == 2
                            ? seal_document_v2(*json, key, v["binding"].get<std::string>())
                            : seal_document_v3(*json, key, v["binding"].get<std::string>(), v["epoch"]);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, v["sealed"].get<std::string>());
  }
}

TEST(ContentSealing, SealsTheDocumentsJsonUnderTheBinding) {
  const Bytes key(32, 4);
  const TaskContent doc{.title = SecretString("Plan"), .details = SecretString("q3")};
  const auto v2 = seal_content(doc, key, "task:t1");
  const auto v3 = seal_content_v3(doc, key, "task:t1", 6);
  ASSERT_TRUE(v2 && v3);
  const Bytes blob2 = *decode_base64(*v2), blob3 = *decode_base64(*v3);
  // The first byte of the decoded blob is the scheme number. In scheme 3 the epoch passed above,
  // 6, shows up at index 2.
  EXPECT_EQ(blob2[0], 2);
  EXPECT_EQ(blob3[0], 3);
  EXPECT_EQ(blob3[2], 6);
  for (const Bytes* blob : {&blob2, &blob3}) {
    const auto opened = open_sealed_blob(*blob, key, "task:t1");
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), R"({"title":"Plan","details":"q3"})");
  }
}

TEST(ContentSealing, FailuresPassThroughUnchanged) {
  // The name, the 3-byte key and the empty binding are all wrong here, and the error about the
  // name must win.
  const NamedContent bad{.name = SecretString("\xFF"), .color = {}, .description = {}};
  EXPECT_EQ(seal_content(bad, Bytes(3, 0), "").error(),
            CryptoError::format("the value of `name` is not valid UTF-8"))
      << "the document is written before it is sealed";
  const NamedContent good{.name = SecretString("n"), .color = {}, .description = {}};
  // The key has the right length, which leaves the empty binding as the only fault.
  EXPECT_EQ(seal_content(good, Bytes(32, 0), "").error(), CryptoError::empty_aad());
  EXPECT_EQ(seal_content_v3(good, Bytes(3, 0), "project:p", 1).error(),
            CryptoError::format("key must be 32 bytes"));
}

TEST(AttachmentContent, OpensByEpochOrGivesNothing) {
  ResourceKeyring ring;
  ring.emplace(3, SecretBytes(32, 0x33));
  const AttachmentContent doc{.file_name = SecretString("plan.pdf"), .thumbnail_data_url = {}};
  const auto sealed = seal_content_v3(doc, Bytes(32, 0x33), "attachment:a1", 3);
  ASSERT_TRUE(sealed);
  const auto opened = open_attachment_content(*sealed, ring, "attachment:a1");
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, doc);

  // Sealed with the very key the ring holds for epoch 3 but marked as epoch 4, so the lookup by
  // epoch is what fails.
  const std::string at4 = *seal_content_v3(doc, Bytes(32, 0x33), "attachment:a1", 4);
  // Key, binding and epoch all match, so this blob decrypts. It is refused only because its JSON
  // has no fileName.
  const std::string comment =
      *seal_document_v3(as_bytes(R"({"body":"b"})"), Bytes(32, 0x33), "attachment:a1", 3);
  EXPECT_FALSE(open_attachment_content(at4, ring, "attachment:a1")) << "epoch missing from the keyring";
  EXPECT_FALSE(open_attachment_content(*sealed, ring, "attachment:a2")) << "another attachment";
  EXPECT_FALSE(open_attachment_content("not base64!", ring, "attachment:a1"));
  EXPECT_FALSE(open_attachment_content(comment, ring, "attachment:a1")) << "not an AttachmentContent";
}

}  // namespace
}  // namespace korvella::records
