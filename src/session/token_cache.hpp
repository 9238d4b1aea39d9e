#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "records/login.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

struct Session;

inline constexpr std::string_view k_token_cache_service = "korvella-cli-token";
// The store keeps each entry's text small, so the cache is split into chunks
// of this many characters (Unicode scalar values).
inline constexpr std::size_t k_token_chunk_chars = 1000;

// The tokens of the last session opened for an account, stored as compact JSON
// with the keys "token_type", "access_token", "refresh_token", and "user_id"
// when the service named the account's id.
using records::CachedToken;

// Copies of the texts that are cached from a login or refresh answer.
CachedToken cached_token_of(const records::TokenResponse& tokens);

// The compact JSON text of the token, in wiping storage.
SecretString serialize_cached_token(const CachedToken& token);

// The text cut into pieces of at most `chunk_chars` characters; a character is
// never split across two pieces.
std::vector<std::string_view> split_into_chunks(std::string_view text, std::size_t chunk_chars);

// The user name of chunk `index` of an account's cache: "{email}#{index}".
std::string token_chunk_user(std::string_view email, std::uint64_t index);

// Never fails: a missing count, an unreadable count, a missing chunk or text
// that is not a cached token all read as no cache.
std::optional<CachedToken> read_token_cache(platform::CredentialStore& store, std::string_view email);

// Replaces the account's cache: the old one is cleared first (its failure is
// ignored), then the chunks are written, then the count, so readers see a
// cache only once it is whole.
[[nodiscard]] Result<void> write_token_cache(platform::CredentialStore& store, std::string_view email,
                                             const CachedToken& token);

// Deletes every chunk the stored count names (a missing one counts as
// deleted), then the count. Nothing to delete is success.
[[nodiscard]] Result<void> clear_token_cache(platform::CredentialStore& store, std::string_view email);

// Caches the session's token type, access token and refresh token; a failure
// to write is ignored (the next command logs in again).
void save_session_tokens(platform::CredentialStore& store, std::string_view email, const Session& session);

}  // namespace korvella::session
