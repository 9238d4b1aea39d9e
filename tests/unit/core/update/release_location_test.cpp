/*
 * Covers the steps that lead to a download address: choosing and cleaning the base URL, turning a
 * channel into a folder name, and joining both with a manifest or artifact name. The tests are
 * tables of input and expected text, where outcome puts values and errors into one string so that
 * a row can expect either. The environment is passed in as a lookup function, so the real process
 * environment plays no part.
 */
#include "core/update/release_location.hpp"

#include <gtest/gtest.h>

#include "base/build_info.hpp"

namespace korvella::core::update {
namespace {

// The value is captured by copy because the returned lookup outlives the parameter. Any other
// variable name reads as unset, so a lookup under the wrong name would make the environment rows
// fail. An unset variable (nullopt) and a blank one are different inputs.
platform::EnvLookup env_with(std::optional<std::string> download_base_url) {
  return [download_base_url](std::string_view name) -> std::optional<std::string> {
    if (name == k_env_download_base_url) return download_base_url;
    return std::nullopt;
  };
}

std::string outcome(const Result<std::string>& result) {
  return result ? *result : "error: " + result.error().display();
}

TEST(ResolveDownloadBaseUrl, FlagThenEnvironmentThenBuiltIn) {
  const std::string blank = "error: configuration error: download base URL cannot be blank";
  const struct {
    std::optional<std::string> flag;
    std::optional<std::string> env;
    std::string expected;
  } cases[] = {
      {std::nullopt, std::nullopt, build::k_download_base_url},
      {std::nullopt, " https://dl.example.test// ", "https://dl.example.test"},
      {"https://flag.example.test/", "https://env.example.test", "https://flag.example.test"},
      {"https://flag.example.test/mirror/", std::nullopt, "https://flag.example.test/mirror"},
      // A blank value that was given does not fall back to another source.
      {std::nullopt, "   ", blank},
      {std::nullopt, "///", blank},
      {"", "https://env.example.test", blank},
      {"\u3000/\u3000", std::nullopt, blank},  // Unicode blanks count too
      // Archives from the host replace this program: https only, plain http only here.
      {std::nullopt, "http://127.0.0.1:8123", "http://127.0.0.1:8123"},
      {std::nullopt, "http://localhost:8123/", "http://localhost:8123"},
      {std::nullopt, "http://dl.example.test",
       "error: configuration error: download base URL `http://dl.example.test` must use https (plain http "
       "only to this machine)"},
      {"file:///tmp/releases", std::nullopt,
       "error: configuration error: download base URL `file:///tmp/releases` must use https (plain http only "
       "to this machine)"},
      {"dl.example.test", std::nullopt,
       "error: configuration error: download base URL `dl.example.test` is not a URL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(resolve_download_base_url(c.flag, env_with(c.env))), c.expected)
        << c.flag.value_or("(no flag)") << " / " << c.env.value_or("(no env)");
  }
}

TEST(ResolveReleaseChannel, StableIsLatestOthersAreTheirOwnFolder) {
  // Only the exact word stable, after trimming, maps to latest; Stable is a folder of its own.
  // Letters, digits, underscore and hyphen pass, but a dot or slash does not, so a channel cannot
  // name a parent or nested folder. Errors quote the trimmed text, as " beta.2 " shows.
  const struct {
    const char* channel;
    std::string expected;
  } cases[] = {
      {"stable", "latest"},
      {"  stable\t", "latest"},
      {"Stable", "Stable"},
      {"beta_2", "beta_2"},
      {" nightly-x ", "nightly-x"},
      {"", "error: configuration error: release channel cannot be blank"},
      {"  ", "error: configuration error: release channel cannot be blank"},
      {" beta.2 ", "error: configuration error: release channel `beta.2` contains unsupported characters"},
      {"b\u00E9ta",
       "error: configuration error: release channel `b\u00E9ta` contains unsupported characters"},
      {"../x", "error: configuration error: release channel `../x` contains unsupported characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(resolve_release_channel(c.channel)), c.expected) << c.channel;
}

TEST(ReleaseUrls, ManifestAndArchiveInTheChannelFolder) {
  // The base is given without a trailing slash, the form resolve_download_base_url returns, and
  // the channel is already the folder name.
  EXPECT_EQ(manifest_url("https://dl.example.test", "latest"),
            "https://dl.example.test/latest/manifest.json");
  // Reserved characters are percent-encoded, ? as %3F, = as %3D and # as %23; left bare, they
  // would end the path early and request another file. Separators of either kind are refused
  // rather than encoded. Dots are fine inside a name, as in a..zip, but the name .. alone is
  // refused.
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"korvella.zip", "https://dl.example.test/latest/korvella.zip"},
      {"a..zip", "https://dl.example.test/latest/a..zip"},
      {"korvella-0.1.70-x86_64.tar.gz", "https://dl.example.test/latest/korvella-0.1.70-x86_64.tar.gz"},
      // Stays one path segment: no query, no fragment, no other folder.
      {"k?v=1#x.tar.gz", "https://dl.example.test/latest/k%3Fv%3D1%23x.tar.gz"},
      {"sub/korvella.zip",
       "error: configuration error: manifest artifact name `sub/korvella.zip` is not a plain "
       "file name"},
      {"..\\korvella.zip",
       "error: configuration error: manifest artifact name `..\\korvella.zip` is not a "
       "plain file name"},
      {"..", "error: configuration error: manifest artifact name `..` is not a plain file name"},
      {" ", "error: configuration error: manifest artifact name ` ` is not a plain file name"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(artifact_download_url("https://dl.example.test", "latest", c.name)), c.expected)
        << c.name;
}

}  // namespace
}  // namespace korvella::core::update
