/*
 * Checks the binding strings for organization content and the sealed text of a name, a label and a
 * label projection. Each sealing block scripts the vector's nonce and installs that source before
 * it seals, because a fresh nonce would change the text on every run. The results are then
 * compared with the stored strings.
 */
#include "crypto/org_content.hpp"

#include <gtest/gtest.h>

#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

using testing::from_hex;
using testing::ScriptedRandom;

// A missing member becomes nullopt rather than an empty string, so a document without a color or
// description is sealed as one that lacks the field.
std::optional<SecretString> opt(const nlohmann::json& doc, const char* key) {
  if (!doc.contains(key)) return std::nullopt;
  return SecretString(doc[key].get<std::string>());
}

NamedContent named(const nlohmann::json& doc) {
  return {.name = SecretString(doc["name"].get<std::string>()), .color = opt(doc, "color"),
          .description = opt(doc, "description")};
}

TEST(OrgContent, Bindings) {
  EXPECT_EQ(org_name_binding("o1"), "org:o1");
  EXPECT_EQ(org_label_binding("o1", "l2"), "orglabel:o1:l2");
  // The projection's binding names the project between the organization and the label, so the same
  // label in two projects has two different bindings.
  EXPECT_EQ(org_label_projection_binding("o1", "p3", "l2"), "orglabelprojection:o1:p3:l2");
}

TEST(OrgContent, ReproducesNameLabelAndProjection) {
  const auto v = testing::load_vectors("crypto", "org_keys.json");
  const Bytes content_key = from_hex(v["content_key"].get<std::string>());
  {
    // Each block has a scope of its own, so its scripted source is uninstalled before the next
    // block brings another nonce.
    const auto& n = v["name"];
    ScriptedRandom random({from_hex(n["nonce"].get<std::string>())});
    ScopedRandomSource scope(random);
    EXPECT_EQ(seal_org_name(n["name"].get<std::string>(), content_key, n["org_id"].get<std::string>(), n["epoch"]).value(),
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
    // Unlike the name and the label, the projection is sealed under the project's key and not
    // under the organization's content key.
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

}  // namespace
}  // namespace korvella::crypto
