/*
 * Draws an agent's X25519 and Ed25519 key pairs, packs the secret halves into a JSON bundle for
 * storage, and gets the X25519 secret back out of such a bundle. Parsing takes two passes over the
 * text: the first proves that the whole document is valid JSON, the second picks out the one
 * member needed. The Ed25519 secret is written to the bundle but not read back here.
 */
#include "session/agent_keys.hpp"

#include <fmt/format.h>

#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/signing_key.hpp"
#include "crypto/sizes.hpp"
#include "json/codec.hpp"
#include "json/object_writer.hpp"
#include "json/reader.hpp"

namespace korvella::session {
namespace {

constexpr std::string_view k_missing_x25519 = "agent key bundle missing x25519Sk";

// The "x25519Sk" text of a well-formed bundle; none when the value is not an
// object or the member is missing or not a string.
std::optional<SecretString> x25519_member(std::string_view text) {
  json::Reader reader(text);
  if (reader.peek() != '{') return std::nullopt;
  reader.advance();
  if (!reader.enter()) return std::nullopt;
  // The last duplicate decides: a string "x25519Sk" followed by a numeric one ends with none.
  std::optional<SecretString> found;
  bool first = true;
  std::string_view key;
  while (reader.next_member(first, key)) {
    const bool wanted = key == "x25519Sk";
    if (!reader.colon()) return std::nullopt;
    if (wanted && reader.peek() == '"') {
      SecretString value;
      if (!json::Codec<SecretString>::read(reader, value)) return std::nullopt;
      found = std::move(value);
    } else {
      if (wanted) found.reset();  // a later duplicate replaces an earlier value
      if (!reader.skip_value()) return std::nullopt;
    }
  }
  // Text after the closing brace is not looked at here; parse_agent_key_bundle has checked the
  // whole document first.
  return found;
}

}  // namespace

CryptoResult<AgentKeys> generate_agent_keys() {
  AgentKeys keys;
  // The buffers must have their full size before the draw, which fills them as they stand.
  keys.x25519_sk.resize(crypto::k_x25519_key_size);
  keys.ed25519_sk.resize(crypto::k_ed25519_seed_size);
  if (auto drawn = crypto::draw_random(keys.x25519_sk, crypto::k_rng_unavailable); !drawn)
    return std::unexpected(drawn.error());
  if (auto drawn = crypto::draw_random(keys.ed25519_sk, crypto::k_rng_unavailable); !drawn)
    return std::unexpected(drawn.error());
  // The span has a fixed length of 32, so it relies on the resize above; a shorter buffer would be
  // read past its end.
  keys.x25519_pk = crypto::x25519_public_key(std::span<const std::uint8_t, 32>(keys.x25519_sk.data(), 32));
  auto signing = crypto::ed25519_signing_key(keys.ed25519_sk);
  if (!signing) return std::unexpected(signing.error());
  keys.ed25519_pk = signing->public_key();
  return keys;
}

SecretString encode_agent_key_bundle(const AgentKeys& keys) {
  const SecretString ed = crypto::encode_base64_secret(keys.ed25519_sk);
  const SecretString x = crypto::encode_base64_secret(keys.x25519_sk);
  json::ObjectWriter writer;
  writer.string("ed25519Sk", ed.view()).string("x25519Sk", x.view());
  auto bytes = writer.finish();  // base64 text is always valid JSON
  // A writer failure would show up as an empty bundle rather than as an error.
  return bytes ? SecretString(*bytes) : SecretString();
}

CryptoResult<SecretBytes> parse_agent_key_bundle(std::string_view text) {
  {
    json::Reader syntax(text);
    if (!syntax.skip_value() || !syntax.finish_document())
      return std::unexpected(CryptoError::format("agent key bundle: " + syntax.error().text()));
  }
  auto encoded = x25519_member(text);
  if (!encoded) return std::unexpected(CryptoError::format(std::string(k_missing_x25519)));
  auto secret = crypto::decode_base64_secret(encoded->view());
  if (!secret) return std::unexpected(secret.error());
  // Base64 that decodes cleanly can still have the wrong length: 31 bytes are refused here, before
  // they reach the sealed box code.
  if (secret->size() != crypto::k_x25519_key_size)
    return std::unexpected(
        CryptoError::format(fmt::format("agent X25519 secret must be 32 bytes, got {}", secret->size())));
  return std::move(*secret);
}

}  // namespace korvella::session
