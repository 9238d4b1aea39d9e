/*
 * Checks password-based key derivation at two levels. The lower one is Argon2id itself, with its
 * own limits on salt, memory and passes. Above it, derive_auth_secret and unwrap_account_dek take
 * settings chosen by the service and hold them to a narrower range before hashing. One table of
 * refusals serves both callers, and rows with two faults at once fix the order of the checks.
 */
#include "crypto/password_kdf.hpp"

#include <gtest/gtest.h>

#include "records/login.hpp"
#include "support/crypto_printers.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

using records::derive_auth_secret;
using records::KeyMaterial;
using records::PreloginResponse;
using records::unwrap_account_dek;
using testing::from_hex;
using testing::to_hex;

// The fields rely on nlohmann's implicit conversions. Reading a const document with operator[]
// requires the key to exist, so each of these names must be in the vector.
PreloginResponse prelogin_from(const nlohmann::json& j) {
  return PreloginResponse{.auth_salt = j["authSalt"],
                          .kdf_algorithm = j["kdfAlgorithm"],
                          .kdf_mem_limit = j["kdfMemLimit"],
                          .kdf_ops_limit = j["kdfOpsLimit"],
                          .requires_migration = j["requiresMigration"]};
}

// Loaded once, on first use, and shared by the tests below, which only read it.
const nlohmann::json& kdf_vectors() {
  static const nlohmann::json v = testing::load_vectors("crypto", "password_kdf.json");
  return v;
}

TEST(Argon2id, MatchesTheReferenceImplementation) {
  for (const auto& v : kdf_vectors()["argon2id"]) {
    // The vectors hold the password as plain text but the salt and the expected key as hex, hence
    // the different conversions.
    const auto key =
        derive_argon2id_key(as_bytes(v["password"].get<std::string>()),
                            from_hex(v["salt"].get<std::string>()), v["mem_limit"], v["ops_limit"]);
    ASSERT_TRUE(key) << key.error().debug();
    EXPECT_EQ(to_hex(*key), v["key"].get<std::string>()) << "mem_limit " << v["mem_limit"];
  }
}

TEST(Argon2id, RefusalsInOrder) {
  const Bytes salt(16, 1);
  struct Case {
    std::size_t salt_size;
    std::uint64_t mem_limit;
    std::uint32_t ops_limit;
    const char* message;
  };
  // The order is salt size, upper memory limit, lower memory limit, then passes. The second row
  // breaks the salt, memory and passes together and reports the salt; the row with 100 bytes and
  // no passes reports the memory. In the last row the memory is one byte under the upper limit,
  // and the zero passes make it end in a refusal instead of a hash over nearly 4 TiB.
  const Case cases[] = {
      {12, 65536, 1, "salt must be 16 bytes, got 12"},
      {17, std::uint64_t{1} << 42, 0, "salt must be 16 bytes, got 17"},
      {16, std::uint64_t{1} << 42, 1, "mem_limit too large"},
      {16, ~std::uint64_t{0}, 0, "mem_limit too large"},
      {16, 8191, 1, "memory cost is too small"},
      {16, 100, 0, "memory cost is too small"},
      {16, 0, 1, "memory cost is too small"},
      {16, 8192, 0, "time cost is too small"},
      {16, (std::uint64_t{1} << 42) - 1, 0, "time cost is too small"},
  };
  for (const auto& c : cases) {
    const auto key = derive_argon2id_key(as_bytes("pw"), Bytes(c.salt_size, 1), c.mem_limit, c.ops_limit);
    ASSERT_FALSE(key) << c.message;
    EXPECT_EQ(key.error(), CryptoError::kdf(c.message));
  }
  // The smallest accepted settings: 8 KiB, one pass.
  EXPECT_TRUE(derive_argon2id_key(as_bytes("pw"), salt, 8192, 1));
}

TEST(AuthSecret, MatchesTheVector) {
  const auto& v = kdf_vectors()["auth_secret"];
  const auto secret = derive_auth_secret(v["password"].get<std::string>(), prelogin_from(v["prelogin"]));
  ASSERT_TRUE(secret) << secret.error().debug();
  EXPECT_EQ(secret->view(), v["auth_secret"].get<std::string>());
  // The 64 characters are the 20-character prefix checked below plus 44 more. That is the length
  // of padded Base64 for 32 bytes, which ends in a single equals sign.
  EXPECT_EQ(secret->size(), 64u);
  EXPECT_EQ(secret->view().substr(0, 20), "QuorbelLoginPhrase7#");
  EXPECT_EQ(secret->view().back(), '=');
}

// Holds just the inputs that both callers receive from the service, with the exact error each must
// return. The name is printed when a row fails.
struct RefusalCase {
  const char* name;
  std::uint8_t algorithm;
  std::uint64_t mem_limit;
  std::uint32_t ops_limit;
  std::string salt;
  CryptoError error;
};

// The message quotes both settings even when only one is out of range, so a row with a single bad
// value still has to pass the other.
CryptoError unsafe(std::uint64_t mem, std::uint32_t ops) {
  return CryptoError::kdf("the service asked for unsafe key-derivation settings (memory limit " +
                          std::to_string(mem) + " bytes, operations limit " + std::to_string(ops) +
                          "); accepted are 16777216 to 4294967296 bytes and 2 to 16 operations");
}

// None of these reaches the hash: every one is decided before it.
std::vector<RefusalCase> refusal_cases(const std::string& good_salt, const char* algorithm_text) {
  // This is the lowest accepted memory limit, so rows that use it unchanged are refused for
  // another reason. The order is algorithm, settings, salt text, salt size. For example, 1000
  // passes with the salt "!!" reports the passes, although that salt is not Base64 either. The
  // sixteen letters in the last row are valid Base64 but decode to only 12 bytes.
  const std::uint64_t mib16 = 16777216;
  return {
      {"algorithm 2 before a bad salt", 2, mib16, 2, "not base64",
       CryptoError::unsupported(std::string(algorithm_text) + " 2")},
      {"algorithm 0 before unsafe settings", 0, 0, 0, good_salt,
       CryptoError::unsupported(std::string(algorithm_text) + " 0")},
      {"memory one byte under 16 MiB", 1, mib16 - 1, 2, good_salt, unsafe(mib16 - 1, 2)},
      {"memory one byte over 4 GiB", 1, 4294967297, 2, good_salt, unsafe(4294967297, 2)},
      {"memory the service made tiny", 1, 8192, 3, good_salt, unsafe(8192, 3)},
      {"memory that would exhaust the client", 1, std::uint64_t{1} << 41, 3, good_salt,
       unsafe(std::uint64_t{1} << 41, 3)},
      {"a single pass", 1, mib16, 1, good_salt, unsafe(mib16, 1)},
      {"no pass at all", 1, mib16, 0, good_salt, unsafe(mib16, 0)},
      {"one pass over the ceiling", 1, mib16, 17, good_salt, unsafe(mib16, 17)},
      {"passes that would hash until killed", 1, mib16, 4294967295, good_salt, unsafe(mib16, 4294967295)},
      {"too many passes before a bad salt", 1, mib16, 1000, "!!", unsafe(mib16, 1000)},
      {"unsafe settings before a bad salt", 1, 1024, 2, "!!", unsafe(1024, 2)},
      {"salt not base64", 1, mib16, 2, "AAAA\n", CryptoError::base64("invalid byte 0x0A, offset 4")},
      {"salt of 12 bytes", 1, mib16, 2, "AAAAAAAAAAAAAAAA",
       CryptoError::kdf("salt must be 16 bytes, got 12")},
  };
}

TEST(AuthSecret, RefusalsInOrder) {
  const std::string good_salt = kdf_vectors()["auth_secret"]["prelogin"]["authSalt"];
  // The two callers word the unsupported-algorithm error differently, so the text is passed in.
  // The other errors are the same for both.
  for (const auto& c : refusal_cases(good_salt, "auth kdf algorithm")) {
    const PreloginResponse prelogin{.auth_salt = c.salt,
                                    .kdf_algorithm = c.algorithm,
                                    .kdf_mem_limit = c.mem_limit,
                                    .kdf_ops_limit = c.ops_limit,
                                    .requires_migration = false};
    const auto secret = derive_auth_secret("pw", prelogin);
    ASSERT_FALSE(secret) << c.name;
    EXPECT_EQ(secret.error(), c.error) << c.name;
  }
}

TEST(AccountDek, UnwrapsTheVectorAndRefusesAWrongPassword) {
  const auto& v = kdf_vectors()["account_dek"];
  const KeyMaterial material = testing::key_material_from_json(v["key_material"]);
  const std::string password = v["password"];
  const auto dek = unwrap_account_dek(material, password);
  ASSERT_TRUE(dek) << dek.error().debug();
  EXPECT_EQ(to_hex(*dek), v["dek"].get<std::string>());

  std::string wrong = password;
  // Flipping one bit keeps the password's length, so the two differ as little as possible. The
  // derived key is then wrong, and the wrap fails its authentication.
  wrong.back() ^= 1;
  EXPECT_EQ(unwrap_account_dek(material, wrong).error(), CryptoError::auth());
}

TEST(AccountDek, UnwrappedKeyOfTheWrongSize) {
  const auto& v = kdf_vectors()["account_dek"];
  // This wrap opens correctly under the vector's password. Its content is one byte short, so the
  // size check has to come after the unwrapping.
  EXPECT_EQ(unwrap_account_dek(testing::key_material_from_json(v["short_dek_material"]), v["password"].get<std::string>())
                .error(),
            CryptoError::format("unwrapped DEK must be 32 bytes, got 31"));
}

TEST(AccountDek, RefusalsInOrder) {
  const KeyMaterial good = testing::key_material_from_json(kdf_vectors()["account_dek"]["key_material"]);
  for (const auto& c : refusal_cases(good.salt_pw, "kdf algorithm")) {
    // Each row starts from a fresh copy of the good material, so no change carries over. The
    // wrapped key stays intact, which leaves the settings or the salt as the only cause of a
    // refusal.
    KeyMaterial material = good;
    material.kdf_algorithm = c.algorithm;
    material.kdf_mem_limit = c.mem_limit;
    material.kdf_ops_limit = c.ops_limit;
    material.salt_pw = c.salt;
    const auto dek = unwrap_account_dek(material, "pw");
    ASSERT_FALSE(dek) << c.name;
    EXPECT_EQ(dek.error(), c.error) << c.name;
  }
  struct Case {
    const char* name;
    std::string salt_pw;
    std::string wrapped;
    CryptoError error;
  };
  // The order is salt text, wrap text, wrap length, salt size. In the first row both texts are a
  // single character, yet the salt's error appears. In the third the salt decodes to 3 bytes and
  // the wrap's 32 letters to 24, and the wrap is reported. The last row restores the wrap, and
  // only then does the 3-byte salt come to light.
  const Case cases[] = {
      {"salt decoded before the wrap", "A", "B",
       CryptoError::base64("invalid length 1 (padding missing or text cut short)")},
      {"wrap not base64", good.salt_pw, "AAAA====", CryptoError::base64("invalid padding, offset 4")},
      {"wrap of 24 bytes, before the salt size is looked at", "AAAA", std::string(32, 'A'),
       CryptoError::format("wrapped key too short: need more than 24 bytes, got 24")},
      {"salt of 3 bytes", "AAAA", good.wrapped_dek_pw, CryptoError::kdf("salt must be 16 bytes, got 3")},
  };
  for (const auto& c : cases) {
    KeyMaterial material = good;
    material.salt_pw = c.salt_pw;
    material.wrapped_dek_pw = c.wrapped;
    const auto dek = unwrap_account_dek(material, "pw");
    ASSERT_FALSE(dek) << c.name;
    EXPECT_EQ(dek.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace korvella::crypto
