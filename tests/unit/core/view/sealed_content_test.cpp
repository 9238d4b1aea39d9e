/*
 * Checks how sealed text is opened and how the outcome is reported: absent, opened, undecryptable
 * or needing a newer client. It starts with one key and one binding, then adds key rings, which
 * are looked up by resource kind and id and hold a key for each epoch. Further tests cover
 * choosing the current key, building the key set, and task content, which may be bound to the task
 * or to its series. The bindings passed to seal and to the reader must agree, and many cases fail
 * by changing only that.
 */
#include "core/view/sealed_content.hpp"

#include <gtest/gtest.h>

#include "core/view/task_content_readers.hpp"
#include "core/view/view_fixtures.hpp"

namespace korvella::core::view {
namespace {

using namespace fixtures;
using Kind = SealedContentState<records::NamedContent>::Kind;
using records::ResourceKind;

// Shared by sealing and reading in the label cases; the "other id" and "other kind" rows each
// change one half of it.
const std::string k_label_aad = aad("label", "l1");

TEST(ReadSealedNamedContent, StatesWithOneKey) {
  // The extra member is not part of the named content, and the document must still open with it
  // there.
  const auto sealed = seal(R"({"name":"urgent","color":"red","extra":1})", account_key(), k_label_aad);
  const auto opened = read_sealed_named_content(account_key(), sealed, k_label_aad);
  ASSERT_TRUE(opened.is_opened());
  EXPECT_EQ(opened.document()->name.view(), "urgent");
  EXPECT_EQ(opened.document()->color->view(), "red");

  struct Case {
    const char* name;
    SealedText sealed;
    // Points at a key owned by the fixtures, so the table holds no copies of key material.
    const SecretBytes* key;
    std::string aad;
    Kind kind;
  };
  // The rows separate two kinds of failure. A changed scheme, 1 as well as 4, is reported as
  // needing a newer client. Bad base64, short input, a wrong key or binding, and content that
  // opens but isn't a named document all end as undecryptable.
  const Case cases[] = {
      {"absent", std::nullopt, &account_key(), k_label_aad, Kind::absent},
      {"not base64", "not base64!", &account_key(), k_label_aad, Kind::undecryptable},
      {"too short", crypto::encode_base64(Bytes(26, 2)), &account_key(), k_label_aad, Kind::undecryptable},
      {"wrong key", sealed, &other_key(), k_label_aad, Kind::undecryptable},
      {"other id", sealed, &account_key(), aad("label", "l2"), Kind::undecryptable},
      {"other kind", sealed, &account_key(), aad("project", "l1"), Kind::undecryptable},
      {"empty aad", sealed, &account_key(), "", Kind::undecryptable},
      {"scheme 4", with_scheme(sealed, 4), &account_key(), k_label_aad, Kind::needs_newer_client},
      {"scheme 1", with_scheme(sealed, 1), &account_key(), k_label_aad, Kind::needs_newer_client},
      {"not the document", seal(R"({"title":"x"})", account_key(), k_label_aad), &account_key(), k_label_aad,
       Kind::undecryptable},
      {"not json", seal("name", account_key(), k_label_aad), &account_key(), k_label_aad,
       Kind::undecryptable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_sealed_named_content(*c.key, c.sealed, c.aad).kind(), c.kind) << c.name;

  // A key of 16 bytes must lead to the ordinary undecryptable state and not to an exception.
  const SecretBytes short_key(16, 0x11);
  EXPECT_EQ(read_sealed_named_content(short_key, sealed, k_label_aad).kind(), Kind::undecryptable);
}

TEST(ReadSealedNamedContentWithKeys, SharedContentOpensOnlyThroughItsKeyRing) {
  const auto binding = aad("project", "p1");
  const auto at_epoch_1 = seal_v3(named("Ops"), filled_key(0x31), binding, 1);
  ViewKeys keys;
  // Two epochs in one ring: the text is sealed at epoch 1 with fill byte 0x31, so the reader has
  // to pick the second entry.
  keys.resource_keys[{ResourceKind::Project, "r1"}] = keyring({{0, 0x30}, {1, 0x31}});
  keys.resource_keys[{ResourceKind::Project, "empty"}] = {};
  const std::optional<std::string> r1 = "r1";

  const auto opened = read_sealed_named_content_with_keys(keys, ResourceKind::Project, r1, account_key(),
                                                          at_epoch_1, binding);
  ASSERT_TRUE(opened.is_opened());
  EXPECT_EQ(opened.document()->name.view(), "Ops");

  const auto own = seal(named("Mine"), account_key(), binding);
  struct Case {
    const char* name;
    std::optional<ResourceKind> kind;
    std::optional<std::string> resource_id;
    SealedText sealed;
    Kind expected;
  };
  // Once a resource id is given, the caller's key is out of play: "r2" has no ring, so text that
  // the account key would open stays undecryptable. Missing text is still absent, with or without
  // a ring. A changed scheme read through a ring is plain undecryptable, while the same change
  // without a resource id reports needing a newer client.
  const Case cases[] = {
      {"no resource id uses the caller's key", ResourceKind::Project, std::nullopt, own, Kind::opened},
      {"no resource id, newer scheme", ResourceKind::Project, std::nullopt, with_scheme(own, 4),
       Kind::needs_newer_client},
      {"no key ring: caller's key not tried", ResourceKind::Project, "r2", own, Kind::undecryptable},
      {"no key ring, nothing sealed", ResourceKind::Project, "r2", std::nullopt, Kind::absent},
      {"empty key ring", ResourceKind::Project, "empty", own, Kind::undecryptable},
      {"other kind", ResourceKind::Task, "r1", at_epoch_1, Kind::undecryptable},
      {"no kind", std::nullopt, "r1", at_epoch_1, Kind::undecryptable},
      {"ring, nothing sealed", ResourceKind::Project, "r1", std::nullopt, Kind::absent},
      {"epoch 2 not in ring", ResourceKind::Project, "r1", seal_v3(named("x"), filled_key(0x32), binding, 2),
       Kind::undecryptable},
      {"newer scheme through a ring", ResourceKind::Project, "r1", with_scheme(at_epoch_1, 4),
       Kind::undecryptable},
      {"not base64 through a ring", ResourceKind::Project, "r1", "%%%", Kind::undecryptable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        read_sealed_named_content_with_keys(keys, c.kind, c.resource_id, account_key(), c.sealed, binding)
            .kind(),
        c.expected)
        << c.name;
  }
}

TEST(ViewKeysCurrentKey, HighestEpochElseFallback) {
  ViewKeys keys;
  // Epochs may have gaps; of 0 and 3 the higher one wins, so the expected key is the one filled
  // with 0x43.
  keys.resource_keys[{ResourceKind::Project, "p"}] = keyring({{0, 0x40}, {3, 0x43}});
  keys.resource_keys[{ResourceKind::Project, "empty"}] = {};
  const auto current = view_keys_current_key(keys, ResourceKind::Project, "p", account_key());
  const auto epoch_3 = filled_key(0x43);
  EXPECT_TRUE(std::equal(current.begin(), current.end(), epoch_3.begin(), epoch_3.end()));
  // Comparing addresses shows that the fallback is handed back as a view of the caller's own
  // bytes, so that key must outlive the result. An unknown id, an empty ring and a different kind
  // all take this path.
  EXPECT_EQ(view_keys_current_key(keys, ResourceKind::Project, "q", account_key()).data(),
            account_key().data());
  EXPECT_EQ(view_keys_current_key(keys, ResourceKind::Project, "empty", account_key()).data(),
            account_key().data());
  EXPECT_EQ(view_keys_current_key(keys, ResourceKind::Task, "p", account_key()).data(), account_key().data());
  // Both the kind and the id are needed for a lookup; if either is missing the result is a null
  // pointer.
  EXPECT_EQ(find_resource_keyring(keys, std::nullopt, std::string("p")), nullptr);
  EXPECT_EQ(find_resource_keyring(keys, ResourceKind::Project, std::nullopt), nullptr);
}

TEST(ViewKeysConstruction, LabelsReplacedAsAWhole) {
  ResourceKeyMap rings;
  rings[{ResourceKind::Task, "t"}] = keyring({{0, 1}});
  auto keys = view_keys_from_resource_keys(std::move(rings));
  EXPECT_EQ(keys.resource_keys.size(), 1u);
  EXPECT_TRUE(keys.project_labels.empty());
  ProjectLabelMap first;
  first[{"p", "a"}] = records::NamedContent{SecretString("A"), std::nullopt, std::nullopt};
  // The key set is moved in and must be taken back from the return value.
  keys = view_keys_with_project_labels(std::move(keys), std::move(first));
  ProjectLabelMap second;
  second[{"p", "b"}] = records::NamedContent{SecretString("B"), std::nullopt, std::nullopt};
  // The second map replaces the first instead of merging with it: "a" is gone and only "b"
  // remains, while the resource keys are kept.
  keys = view_keys_with_project_labels(std::move(keys), std::move(second));
  EXPECT_EQ(keys.project_labels.size(), 1u);
  EXPECT_EQ(keys.project_labels.begin()->second.name.view(), "B");
  EXPECT_EQ(keys.resource_keys.size(), 1u);
  EXPECT_TRUE(new_view_keys().resource_keys.empty());
}

TEST(ReadTaskContentWithBindings, SeriesBindingIsTheSecondTry) {
  const auto keys = new_view_keys();
  // Bound to series s1 only, so the first try with task t1 fails and the second one opens it.
  const auto under_series = seal(R"({"title":"Weekly"})", account_key(), aad("series", "s1"));
  const auto opened = read_task_content_with_bindings(keys, std::nullopt, std::nullopt, account_key(),
                                                      under_series, "t1", std::string("s1"));
  ASSERT_TRUE(opened.is_opened());
  EXPECT_EQ(opened.document()->title.view(), "Weekly");
  // Without a series id there is no second try, and the same text is undecryptable.
  EXPECT_EQ(read_task_content_with_bindings(keys, std::nullopt, std::nullopt, account_key(), under_series,
                                            "t1", std::nullopt)
                .kind(),
            SealedContentState<records::TaskContent>::Kind::undecryptable);
  // Both tries fail: the first try's state is kept.
  const auto newer = with_scheme(seal(R"({"title":"x"})", account_key(), aad("task", "t1")), 4);
  EXPECT_EQ(read_task_content_with_bindings(keys, std::nullopt, std::nullopt, account_key(), newer, "t1",
                                            std::string("s1"))
                .kind(),
            SealedContentState<records::TaskContent>::Kind::needs_newer_client);
}

TEST(OpenTaskContent, FirstBindingThatOpens) {
  const auto own = seal(R"({"title":"A","details":"d"})", account_key(), aad("task", "t1"));
  const auto series = seal(R"({"title":"S"})", account_key(), aad("series", "s1"));
  // With both ids given, text bound to the task opens as well as text bound to the series.
  EXPECT_EQ(open_task_content(account_key(), own, "t1", std::string("s1"))->title.view(), "A");
  EXPECT_EQ(open_task_content(account_key(), series, "t1", std::string("s1"))->title.view(), "S");
  // The empty result doesn't say why: a wrong binding, a changed scheme and missing text look
  // alike here. Callers that need the reason use read_task_content_with_bindings.
  EXPECT_FALSE(open_task_content(account_key(), series, "t1", std::nullopt));
  EXPECT_FALSE(open_task_content(account_key(), with_scheme(own, 4), "t1", std::nullopt));
  EXPECT_FALSE(open_task_content(account_key(), std::nullopt, "t1", std::string("s1")));
}

}  // namespace
}  // namespace korvella::core::view
