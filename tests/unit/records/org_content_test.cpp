/*
 * Checks the sealing and opening of organization names, organization labels and the projections of
 * those labels into projects. Sealing ties the content to a key, an epoch and a binding string
 * built from the ids, and opening succeeds only when the caller supplies matching values. Names
 * are the looser case, as they open without a stated epoch and under either scheme. Fixed vectors
 * pin the sealed output, round trips check the opening side, and a last table fixes which error is
 * reported first.
 */
#include "records/org_content.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "records/content_sealing.hpp"
#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::records {
namespace {

using crypto::encode_base64;
using crypto::ScopedRandomSource;
using crypto::seal_document_v3;
using testing::from_hex;
using testing::ScriptedRandom;

// Looks for the key first because operator[] on a const JSON object must not be used with an
// absent key. A key that is present must hold a string, as get throws on null.
std::optional<SecretString> opt(const nlohmann::json& doc, const char* key) {
  if (!doc.contains(key)) return std::nullopt;
  return SecretString(doc[key].get<std::string>());
}

NamedContent named(const nlohmann::json& doc) {
  return {.name = SecretString(doc["name"].get<std::string>()),
          .color = opt(doc, "color"),
          .description = opt(doc, "description")};
}

// These strings are part of what sealed content is checked against, so changing a prefix or the
// order of ids would make content sealed earlier fail to open. The projection puts the project id
// before the label id.
TEST(OrgContent, Bindings) {
  EXPECT_EQ(org_name_binding("o1"), "org:o1");
  EXPECT_EQ(org_label_binding("o1", "l2"), "orglabel:o1:l2");
  EXPECT_EQ(org_label_projection_binding("o1", "p3", "l2"), "orglabelprojection:o1:p3:l2");
}

TEST(OrgContent, ReproducesNameLabelAndProjection) {
  const auto v = testing::load_vectors("crypto", "org_keys.json");
  const Bytes content_key = from_hex(v["content_key"].get<std::string>());
  {
    const auto& n = v["name"];
    // The scripted source hands out the vector's nonce, which makes the sealed text repeatable.
    // Each block has its own scope so that one source is uninstalled before the next is installed,
    // and random is declared first so that it outlives the scope using it.
    ScriptedRandom random({from_hex(n["nonce"].get<std::string>())});
    ScopedRandomSource scope(random);
    EXPECT_EQ(
        seal_org_name(n["name"].get<std::string>(), content_key, n["org_id"].get<std::string>(), n["epoch"])
            .value(),
        n["sealed"].get<std::string>());
  }
  {
    const auto& l = v["label"];
    ScriptedRandom random({from_hex(l["nonce"].get<std::string>())});
    ScopedRandomSource scope(random);
    EXPECT_EQ(seal_org_label(named(l["doc"]), content_key, l["org_id"].get<std::string>(),
                             l["label_id"].get<std::string>(), l["epoch"])
                  .value(),
              l["sealed"].get<std::string>());
  }
  {
    const auto& p = v["projection"];
    ScriptedRandom random({from_hex(p["nonce"].get<std::string>())});
    ScopedRandomSource scope(random);
    EXPECT_EQ(seal_org_label_projection(named(p["doc"]), from_hex(p["project_key"].get<std::string>()),
                                        p["org_id"].get<std::string>(), p["project_id"].get<std::string>(),
                                        p["label_id"].get<std::string>(), p["epoch"])
                  .value(),
              p["sealed"].get<std::string>());
  }
}

const Bytes k_content_key(32, 0xC0);

TEST(OrgContent, NameOpensAtAnyEpochAndEitherScheme) {
  const auto v3 = seal_org_name("Acme", k_content_key, "o1", 2);
  ASSERT_TRUE(v3);
  const auto opened = open_org_name(*v3, k_content_key, "o1");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->name.view(), "Acme");
  EXPECT_FALSE(opened->color || opened->description);
  const NamedContent doc{.name = SecretString("Old"), .color = {}, .description = {}};
  // Seals under the older scheme with the name binding written out by hand, showing that
  // open_org_name accepts both schemes when key and binding agree.
  const auto v2 = seal_content(doc, k_content_key, "org:o1");
  EXPECT_EQ(open_org_name(*v2, k_content_key, "o1")->name.view(), "Old");
  // The other organization id gives the binding org:o2, so the same text and key fail
  // authentication.
  EXPECT_EQ(open_org_name(*v3, k_content_key, "o2").error(), CryptoError::auth());
  EXPECT_EQ(open_org_name("%%", k_content_key, "o1").error().kind(), CryptoError::Kind::Base64);
}

TEST(OrgContent, LabelsOpenOnlyAtTheExpectedEpoch) {
  const NamedContent doc{.name = SecretString("Urgent"), .color = SecretString("red"), .description = {}};
  const auto at2 = seal_org_label(doc, k_content_key, "o1", "l1", 2);
  ASSERT_TRUE(at2);
  const auto opened = open_org_label(*at2, k_content_key, "o1", "l1", 2);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, doc);
  EXPECT_EQ(open_org_label(*at2, k_content_key, "o1", "l1", 3).error(), CryptoError::auth());
  // Swapping the ids turns orglabel:o1:l1 into orglabel:l1:o1. Both are plain strings, so the
  // compiler would not catch the mix-up, but the binding does.
  EXPECT_EQ(open_org_label(*at2, k_content_key, "l1", "o1", 2).error(), CryptoError::auth()) << "ids swapped";

  const Bytes project_key(32, 0x9A);
  const auto projection = seal_org_label_projection(doc, project_key, "o1", "p1", "l1", 7);
  ASSERT_TRUE(projection);
  EXPECT_EQ(*open_org_label_projection(*projection, project_key, "o1", "p1", "l1", 7), doc);
  EXPECT_EQ(open_org_label_projection(*projection, project_key, "o1", "p2", "l1", 7).error(),
            CryptoError::auth());
}

TEST(OrgContent, OpeningAtAnEpochFailuresInOrder) {
  const NamedContent doc{.name = SecretString("n"), .color = {}, .description = {}};
  const std::string scheme2 = *seal_content(doc, k_content_key, "orglabel:o:l");
  // Sealed correctly at the right epoch and binding, so that the only thing left to fail is the
  // reading of the content as a NamedContent.
  const std::string not_named =
      *seal_document_v3(as_bytes(R"({"title":"t"})"), k_content_key, "orglabel:o:l", 1);
  struct Case {
    const char* name;
    std::string sealed;
    Bytes key;
    CryptoError error;
  };
  // Several rows carry two faults to show which check runs first. The base64 row also has a key of
  // one byte, and the scheme 2 row a key of three, yet neither reports the key size. 26 bytes is
  // one short of the 27 needed, while the 40 bytes of the unknown scheme pass the length check. In
  // the last row the text {"title":"t"} is 13 characters long, so column 13 is the closing brace,
  // where name is found to be missing.
  const Case cases[] = {
      {"not base64", "A", Bytes(1, 0),
       CryptoError::base64("invalid length 1 (padding missing or text cut short)")},
      {"too short", encode_base64(Bytes(26, 3)), k_content_key,
       CryptoError::format("sealed blob too short: need at least 27 bytes (header + nonce), got 26")},
      {"scheme 2 is refused before any key is tried", scheme2, Bytes(3, 0), CryptoError::auth()},
      {"unknown scheme is refused the same way", encode_base64(Bytes(40, 9)), k_content_key,
       CryptoError::auth()},
      {"right epoch, key of the wrong size",
       *seal_named_content_at_epoch(doc, k_content_key, "orglabel:o:l", 1), Bytes(3, 0),
       CryptoError::format("key must be 32 bytes")},
      {"not a NamedContent", not_named, k_content_key,
       CryptoError::format("missing field `name` at line 1 column 13")},
  };
  for (const auto& c : cases) {
    const auto opened = open_named_content_at_epoch(c.sealed, c.key, "orglabel:o:l", 1);
    // An assertion here ends the whole test, so rows after one that opens by mistake are not run.
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace korvella::records
