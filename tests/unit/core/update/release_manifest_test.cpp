/*
 * Follows a release manifest from its JSON text, through the search for a target's artifact, to
 * fetching it over HTTP. Reading is strict about structure and about the version, and the two fail
 * with different errors. The fetch tests run against a loopback server with scripted replies, so
 * both the error texts and the request actually sent can be checked.
 */
#include "core/update/release_manifest.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/api_client.hpp"
#include "core/update/download_host.hpp"
#include "support/loopback_server.hpp"

namespace korvella::core::update {
namespace {

using testing::in_order;
using testing::LoopbackServer;
using testing::reply;

constexpr const char* k_linux = "x86_64-unknown-linux-gnu";

TEST(ReadReleaseManifest, KeysExactlyOnceExtraKeysSkippedNothingAfter) {
  const char* readable[] = {
      R"({"version":"0.1.70","artifacts":[{"target":"t","archive":"a.tar.gz","sha256":"00"}]})",
      R"({"artifacts":[],"version":"0.1.70","notes":{"x":[1,2]}})",
      R"({"version":"0.1.70","artifacts":[{"sha256":"00","extra":null,"target":"t","archive":"a"}]} )",
  };
  for (const char* text : readable) EXPECT_TRUE(read_release_manifest(text)) << text;

  // In order: artifacts missing, version given twice, version as a number, text after the object,
  // sha256 missing, a key in the wrong case, and an object where the array belongs. Unknown keys
  // are skipped, so Archive fails because archive is then absent.
  const char* unreadable[] = {
      R"({"version":"0.1.70"})",
      R"({"version":"0.1.70","version":"0.1.71","artifacts":[]})",
      R"({"version":170,"artifacts":[]})",
      R"({"version":"0.1.70","artifacts":[]} x)",
      R"({"version":"0.1.70","artifacts":[{"target":"t","archive":"a"}]})",
      R"({"version":"0.1.70","artifacts":[{"target":"t","Archive":"a","sha256":"00"}]})",
      R"({"version":"0.1.70","artifacts":{}})",
  };
  for (const char* text : unreadable) {
    auto manifest = read_release_manifest(text);
    ASSERT_FALSE(manifest) << text;
    EXPECT_EQ(manifest.error().kind(), CliError::Kind::Json) << text;
  }
}

// A version compared as text would count any difference as newer, so a
// manifest whose version does not read is no release at all.
TEST(ReadReleaseManifest, RefusesAVersionThatDoesNotRead) {
  // A lower-case v, outer blanks, leading zeros and a pre-release or build suffix do not stop a
  // version from being read.
  for (const char* version : {"v1.2.3-beta", " 01.2.3+build.7 ", "0.1.70"}) {
    const std::string text = std::string(R"({"artifacts":[],"version":")") + version + "\"}";
    EXPECT_TRUE(read_release_manifest(text)) << version;
  }
  // Signs, words, an empty text, two parts instead of three and a capital V are refused. The last
  // number is 2^64, one more than an unsigned 64-bit part can hold.
  for (const char* version : {"-1.-1.-1", "nightly", "", "1.2", "V1.2.3", "1.2.18446744073709551616"}) {
    const std::string text = std::string(R"({"artifacts":[],"version":")") + version + "\"}";
    auto manifest = read_release_manifest(text);
    ASSERT_FALSE(manifest) << version;
    // The JSON itself is well formed here, so the error is a refusal that quotes the version as
    // given, not one of kind Json.
    EXPECT_EQ(manifest.error().display(),
              fmt::format("refused: the release manifest's version `{}` is not a version (MAJOR.MINOR.PATCH)",
                          version));
  }
}

TEST(FindReleaseArtifact, FirstExactMatchOrAnErrorNamingTargetAndVersion) {
  // The first artifact differs from k_linux only in case and must be passed over; of the two exact
  // matches the earlier one wins.
  const ReleaseManifest manifest{
      "0.1.70",
      {{"X86_64-unknown-linux-gnu", "upper.tar.gz", "0"},
       {k_linux, "first.tar.gz", "1"},
       {k_linux, "second.tar.gz", "2"}},
  };
  auto found = find_release_artifact(manifest, k_linux);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->archive, "first.tar.gz");

  auto missing = find_release_artifact(manifest, "aarch64-unknown-linux-gnu");
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error().display(),
      "configuration error: no Korvella release artifact for target `aarch64-unknown-linux-gnu` in manifest "
      "version 0.1.70");
}

TEST(FetchReleaseManifest, AnErrorStatusNamesItAndTheUrl) {
  // The replies are handed out one per request, so the three fetches below must keep this order.
  // 599 has no standard reason phrase, which is why its error carries a placeholder.
  LoopbackServer host(
      in_order({reply(404, "gone"), reply(599, ""), reply(200, R"({"version":"0.1.70","artifacts":[]})")}));
  auto client = download_client({std::chrono::milliseconds{2000}, std::chrono::milliseconds{2000}, 1024});
  ASSERT_TRUE(client);
  const std::string url = host.base_url() + "/latest/manifest.json";

  auto not_found = fetch_release_manifest(*client, url);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().display(), "http error: download host returned 404 Not Found for " + url);
  auto unknown = fetch_release_manifest(*client, url);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(),
            "http error: download host returned 599 <unknown status code> for " + url);
  auto fetched = fetch_release_manifest(*client, url);
  ASSERT_TRUE(fetched) << fetched.error().display();
  EXPECT_EQ(fetched->version, "0.1.70");

  // A manifest request carries the same User-Agent as the API client but no Authorization header,
  // so the download host receives no credentials that way.
  const auto request = host.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/latest/manifest.json");
  EXPECT_EQ(request.header("User-Agent"), api::user_agent());
  EXPECT_EQ(request.header_count("Authorization"), 0u);
}

TEST(FetchReleaseManifest, RedirectsOnlyToSecureAddresses) {
  // The first request may use plain http because it goes to this machine; the redirect leads to
  // another host over plain http and has to be refused. Only part of the message is compared.
  LoopbackServer host(in_order({reply(302, "", {{"Location", "http://downloads.example.test/m.json"}})}));
  auto client = download_client({std::chrono::milliseconds{2000}, std::chrono::milliseconds{2000}, 1024});
  ASSERT_TRUE(client);
  auto refused = fetch_release_manifest(*client, host.base_url() + "/latest/manifest.json");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("the download host may only redirect to https"), std::string::npos)
      << refused.error().display();
}

}  // namespace
}  // namespace korvella::core::update
