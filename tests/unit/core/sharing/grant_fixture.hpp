#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/sharing_identity.hpp"
#include "records/content_documents.hpp"
#include "records/content_sealing.hpp"
#include "session/session.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"
#include "support/temp_dir.hpp"

// The sharing writes against a fake service: this account ("me", data key of
// 0x11 bytes, with a published sharing identity) shares with Mark.
namespace korvella::testing {

inline constexpr std::string_view k_mark_email = "mark@korvella.example";
inline constexpr std::string_view k_mark_lookup = "/api/sharing/keys/lookup?email=mark%40korvella.example";

inline nlohmann::json public_key_json(const TestAccount& account, std::string_view user_id,
                                      std::string_view key_id) {
  return {{"userId", user_id},
          {"id", key_id},
          {"x25519PublicKey", account.x25519_public_key},
          {"ed25519PublicKey", account.ed25519_public_key},
          {"createdAt", "2026-01-05T00:00:00Z"}};
}

// The X25519 secret of an account's sharing identity.
inline SecretBytes sharing_secret_of(const TestAccount& account) {
  auto secrets = crypto::unwrap_identity_blob(account.wrapped_identity, account.dek);
  EXPECT_TRUE(secrets.has_value());
  return secrets ? secrets->x25519_secret : SecretBytes{};
}

// What a sealed box to the account opens to, as text; empty when it does not.
inline std::string opened_by(const TestAccount& account, const nlohmann::json& sealed) {
  auto plain = crypto::open_sealed_box(sharing_secret_of(account), sealed.get<std::string>());
  if (!plain) return {};
  return std::string(plain->begin(), plain->end());
}

inline std::string key_text(ByteView key) { return std::string(key.begin(), key.end()); }

inline std::string sealed_task_title(std::string_view title, ByteView key, std::string_view binding) {
  auto sealed = records::seal_content(records::TaskContent{SecretString(title), std::nullopt}, key, binding);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

inline std::string sealed_task_title_v3(std::string_view title, ByteView key, std::string_view binding,
                                        std::uint8_t epoch) {
  auto sealed =
      records::seal_content_v3(records::TaskContent{SecretString(title), std::nullopt}, key, binding, epoch);
  EXPECT_TRUE(sealed.has_value());
  return sealed.value_or("");
}

class GrantTest : public ::testing::Test {
 protected:
  // A configuration folder of the test's own: a revocation notes its pending
  // key advance there, and a share reads it.
  TempDir config;
  TestAccount me = make_account(0x11);
  TestAccount mark = make_account(0x44);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);

  void SetUp() override {
    session.state_dir = config.path();
    service.on_json("GET", "/api/sharing/keys/mine", public_key_json(me, "u-me", "pk-me"));
    service.on_json("GET", std::string(k_mark_lookup), public_key_json(mark, "u-mark", "pk-mark"));
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
  }

  // Every request that is not a read, in order.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const std::string& call : service.calls())
      if (call.rfind("GET ", 0) != 0 && call.find("read-materials") == std::string::npos) out.push_back(call);
    return out;
  }

  // A grant answer as the service gives it for a created grant.
  static nlohmann::json created_grant(std::string_view id, std::string_view resource, std::string_view kind) {
    return {{"id", id},
            {"resourceId", resource},
            {"resourceKind", kind},
            {"status", "pending"},
            {"direction", "outgoing"},
            {"memberType", "user"},
            {"memberUserId", "u-mark"},
            {"memberEmail", k_mark_email}};
  }
};

}  // namespace korvella::testing
