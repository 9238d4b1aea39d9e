#include "session/token_cache.hpp"

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "json/object_writer.hpp"
#include "session/credential_entry.hpp"
#include "session/session.hpp"

namespace korvella::session {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

CredentialEntry count_entry(platform::CredentialStore& store, std::string_view email) {
  return CredentialEntry(store, k_token_cache_service, email);
}

CredentialEntry chunk_entry(platform::CredentialStore& store, std::string_view email, std::uint64_t index) {
  return CredentialEntry(store, k_token_cache_service, token_chunk_user(email, index));
}

// The count written in an entry; none when it cannot be read or is no count.
std::optional<std::uint64_t> read_count(const CredentialEntry& entry) {
  auto text = entry.read();
  if (!text) return std::nullopt;
  return parse_decimal_integer<std::uint64_t>(text->view());
}

CliError write_failed(const EntryFailure& failure) {
  return CliError::config("token cache write failed: " + failure.text);
}

CliError clear_failed(const EntryFailure& failure) {
  return CliError::config("token cache clear failed: " + failure.text);
}

}  // namespace

CachedToken cached_token_of(const records::TokenResponse& tokens) {
  return CachedToken{tokens.token_type, SecretString(tokens.access_token.view()),
                     SecretString(tokens.refresh_token.view()), tokens.user_id};
}

SecretString serialize_cached_token(const CachedToken& token) {
  json::ObjectWriter writer;
  writer.string("token_type", token.token_type)
      .string("access_token", token.access_token.view())
      .string("refresh_token", token.refresh_token.view());
  // An earlier version reads the three tokens and passes over the id.
  if (token.user_id) writer.string("user_id", *token.user_id);
  auto bytes = writer.finish();
  // Texts that came from the service or the store are UTF-8 already; a token
  // that were not would make no cache, which only costs a login.
  if (!bytes) return {};
  return SecretString(*bytes);
}

std::vector<std::string_view> split_into_chunks(std::string_view text, std::size_t chunk_chars) {
  std::vector<std::string_view> chunks;
  std::size_t start = 0;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(text[i])) continue;
    if (chars == chunk_chars) {
      chunks.push_back(text.substr(start, i - start));
      start = i;
      chars = 0;
    }
    ++chars;
  }
  if (start < text.size()) chunks.push_back(text.substr(start));
  return chunks;
}

std::string token_chunk_user(std::string_view email, std::uint64_t index) {
  return fmt::format("{}#{}", email, index);
}

std::optional<CachedToken> read_token_cache(platform::CredentialStore& store, std::string_view email) {
  const auto count = read_count(count_entry(store, email));
  if (!count) return std::nullopt;

  // The count is not trusted for sizing: the text grows chunk by chunk, and
  // the first missing chunk ends the reading.
  SecretString joined;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto chunk = chunk_entry(store, email, i).read();
    if (!chunk) return std::nullopt;
    joined.append(chunk->view());
  }
  auto token = records::deserialize_cached_token(joined.view());
  if (!token) return std::nullopt;
  return std::move(*token);
}

Result<void> write_token_cache(platform::CredentialStore& store, std::string_view email,
                               const CachedToken& token) {
  const SecretString text = serialize_cached_token(token);
  // A clearing that fails part way does not stop the write: the count, written
  // last, names only the new chunks. Should a chunk fail too, the old count
  // over mixed chunks is no token the service accepts, and the next command
  // logs in again.
  (void)clear_token_cache(store, email);

  const std::vector<std::string_view> chunks = split_into_chunks(text.view(), k_token_chunk_chars);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (auto written = chunk_entry(store, email, i).write(chunks[i]); !written)
      return std::unexpected(write_failed(written.error()));
  }
  if (auto written = count_entry(store, email).write(std::to_string(chunks.size())); !written)
    return std::unexpected(write_failed(written.error()));
  return {};
}

Result<void> clear_token_cache(platform::CredentialStore& store, std::string_view email) {
  const CredentialEntry counter = count_entry(store, email);
  if (const auto count = read_count(counter)) {
    // Every chunk the count names, a missing one counting as deleted: an
    // earlier clearing that stopped part way leaves gaps, and a chunk after
    // one still holds a piece of a refresh token.
    for (std::uint64_t i = 0; i < *count; ++i) {
      if (auto removed = chunk_entry(store, email, i).remove(); !removed)
        return std::unexpected(clear_failed(removed.error()));
    }
  }
  if (auto removed = counter.remove(); !removed) return std::unexpected(clear_failed(removed.error()));
  return {};
}

void save_session_tokens(platform::CredentialStore& store, std::string_view email, const Session& session) {
  (void)write_token_cache(store, email, cached_token_of(session.tokens));
}

}  // namespace korvella::session
