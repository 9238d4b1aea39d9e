/*
 * Makes keys, accounts and wrapped or sealed copies of keys by calling the crypto and records
 * layers, so tests work on material in its real format. An account comes first: its data key wraps
 * the owner's copies, its public keys address sealed keys, and its signing secret goes into
 * grants. Failures in those layers are thrown as exceptions rather than returned.
 */
#include "support/sharing_fixtures.hpp"

#include <array>
#include <stdexcept>

#include "crypto/aead.hpp"
#include "crypto/base64.hpp"
#include "crypto/grant.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/sharing_identity.hpp"
#include "crypto/wrapped_key.hpp"
#include "records/sealed_grant.hpp"

namespace korvella::testing {
namespace {

// Hands back the whole result, not its value, so callers still dereference it. Given a temporary,
// T is a plain type and the result is moved out, leaving no dangling reference.
template <class T>
T must(T&& result, const char* what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().display());
  return std::forward<T>(result);
}

}  // namespace

SecretBytes key_of(std::uint8_t fill) { return SecretBytes(32, fill); }

TestAccount make_account(std::uint8_t dek_fill) {
  TestAccount account;
  account.dek = key_of(dek_fill);
  auto identity = must(crypto::generate_sharing_identity(account.dek), "identity");
  // The signing secret is read back by unwrapping the new blob with the same data key that wrapped
  // it.
  auto secrets = must(crypto::unwrap_identity_blob(identity->wrapped_identity, account.dek), "unwrap");
  account.wrapped_identity = identity->wrapped_identity;
  account.x25519_public_key = identity->x25519_public_key;
  account.ed25519_public_key = identity->ed25519_public_key;
  account.ed25519_secret = std::move(secrets->ed25519_secret);
  return account;
}

std::string owner_copy(ByteView key, ByteView dek) { return *must(crypto::wrap_key(key, dek), "wrap"); }

nlohmann::json owner_epoch_list(const TestAccount& owner, std::uint8_t first,
                                const std::map<std::uint8_t, std::uint8_t>& fills) {
  auto epochs = nlohmann::json::array();
  // The map is ordered, so its last key is the newest epoch. With first = 1 and fills {3: 0x22},
  // epochs 1 and 2 get filler keys and 3 gets key_of(0x22). If first lies above the newest, the
  // list is empty.
  const unsigned newest = fills.empty() ? first : fills.rbegin()->first;
  // The counter is wider than the epoch's byte so that a newest epoch of 255 still ends the loop.
  for (unsigned epoch = first; epoch <= newest; ++epoch) {
    const auto fill = fills.find(static_cast<std::uint8_t>(epoch));
    SecretBytes key = fill != fills.end() ? key_of(fill->second) : key_of(0xE7);
    if (fill == fills.end()) {
      key[0] = static_cast<std::uint8_t>(epoch);  // two bytes that differ: never a key_of
      key[1] = static_cast<std::uint8_t>(~epoch);
    }
    epochs.push_back({{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(key, owner.dek)}});
  }
  return {{"epochs", epochs}};
}

std::string sealed_to(ByteView key, std::string_view x25519_public_key) {
  const auto public_key = must(crypto::decode_base64(x25519_public_key), "public key");
  return *must(crypto::seal_box_base64(key, *public_key), "seal");
}

// The signed material is made with epoch, while record_epoch only fills the keyEpoch field, so a
// test can make the two disagree.
nlohmann::json sealed_grant_json(ByteView key, std::string_view resource_id, const TestAccount& member,
                                 const TestAccount& owner, std::uint32_t epoch, std::int32_t record_epoch) {
  const auto member_key = must(crypto::decode_base64(member.x25519_public_key), "member key");
  const auto sealed = must(records::seal_grant_for_member(key, "editor", resource_id, "member", epoch,
                                                         *member_key, owner.ed25519_secret),
                           "grant");
  return {{"sealedRk", sealed->sealed_rk},
          {"sealedRole", sealed->sealed_role},
          {"keyEpoch", record_epoch},
          {"ownerEd25519PublicKey", owner.ed25519_public_key}};
}

std::string child_wrap(ByteView child_key, ByteView parent_key, std::string_view child_id,
                       std::string_view parent_id, std::uint32_t parent_epoch, std::uint32_t child_epoch) {
  return *must(crypto::wrap_key_v2(child_key, parent_key, child_id, parent_id, parent_epoch, child_epoch),
               "wrap v2");
}

std::string child_wrap_v1(ByteView child_key, ByteView parent_key, std::string_view child_id,
                          std::string_view parent_id, std::uint32_t parent_epoch) {
  // Three bytes of 7, then 21 zero bytes.
  const std::array<std::uint8_t, 24> nonce{7, 7, 7};
  const std::string aad =
      "wrap-v1:" + std::string(child_id) + ":" + std::string(parent_id) + ":" + std::to_string(parent_epoch);
  auto sealed = must(crypto::aead_seal(parent_key, nonce, child_key, as_bytes(aad)), "wrap v1");
  // The nonce goes in front of the sealed bytes, and the two are encoded as one base64 text.
  Bytes joined(nonce.begin(), nonce.end());
  joined.insert(joined.end(), sealed->begin(), sealed->end());
  return crypto::encode_base64(joined);
}

}  // namespace korvella::testing
