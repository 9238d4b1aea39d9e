#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "core/view/sealed_content_state.hpp"
#include "core/view/view_keys.hpp"
#include "crypto/base64.hpp"
#include "crypto/resource_keyring.hpp"
#include "crypto/sealed_blob.hpp"
#include "records/content_documents.hpp"
#include "records/resource_kind.hpp"

namespace korvella::core::view {

// The optional sealed text of a record: standard base64 of a sealed blob.
using SealedText = std::optional<std::string>;

namespace detail {

template <class D>
SealedContentState<D> parsed(const SecretBytes& plaintext) {
  auto document = records::parse_content<D>(plaintext);
  if (!document) return SealedContentState<D>::undecryptable();
  return SealedContentState<D>::opened(std::move(*document));
}

}  // namespace detail

// Opens a document with one key (normally the account data key). It never
// fails: every fault becomes a state, and a blob of a scheme this build does
// not open is told apart as needing a newer client.
template <class D>
SealedContentState<D> read_sealed_content(ByteView key, const SealedText& sealed, std::string_view aad) {
  if (!sealed) return SealedContentState<D>::absent();
  const auto blob = crypto::decode_base64(*sealed);
  if (!blob) return SealedContentState<D>::undecryptable();
  const auto plaintext = crypto::open_sealed_blob(*blob, key, aad);
  if (!plaintext) {
    return plaintext.error().kind() == CryptoError::Kind::Unsupported
               ? SealedContentState<D>::needs_newer_client()
               : SealedContentState<D>::undecryptable();
  }
  return detail::parsed<D>(*plaintext);
}

// Opens a document through a key ring: the blob's epoch picks the key. A
// scheme this build does not open is undecryptable here, like every other fault.
template <class D>
SealedContentState<D> read_content_with_keyring(const crypto::ResourceKeyring& keys, const SealedText& sealed,
                                                std::string_view aad) {
  if (!sealed) return SealedContentState<D>::absent();
  const auto blob = crypto::decode_base64(*sealed);
  if (!blob) return SealedContentState<D>::undecryptable();
  const auto plaintext = crypto::open_sealed_blob_by_epoch(*blob, keys, aad);
  if (!plaintext) return SealedContentState<D>::undecryptable();
  return detail::parsed<D>(*plaintext);
}

// Without a resource id: the caller's key. With one: only that resource's key
// ring in `keys` is tried, never the caller's key, so a shared record never
// opens under a key that should not have sealed it.
template <class D>
SealedContentState<D> read_sealed_content_with_keys(const ViewKeys& keys,
                                                    std::optional<records::ResourceKind> kind,
                                                    const std::optional<std::string>& resource_id,
                                                    ByteView key, const SealedText& sealed,
                                                    std::string_view aad) {
  if (!resource_id) return read_sealed_content<D>(key, sealed, aad);
  const auto* ring = find_resource_keyring(keys, kind, resource_id);
  if (ring == nullptr || ring->empty()) {
    return sealed ? SealedContentState<D>::undecryptable() : SealedContentState<D>::absent();
  }
  return read_content_with_keyring<D>(*ring, sealed, aad);
}

// The names the views call them by.
inline constexpr auto& read_sealed_task_content = read_sealed_content<records::TaskContent>;
inline constexpr auto& read_sealed_habit_content = read_sealed_content<records::HabitContent>;
inline constexpr auto& read_sealed_habit_category_content =
    read_sealed_content<records::HabitCategoryContent>;
inline constexpr auto& read_sealed_named_content = read_sealed_content<records::NamedContent>;
inline constexpr auto& read_sealed_comment_content = read_sealed_content<records::CommentContent>;
inline constexpr auto& read_sealed_attachment_content = read_sealed_content<records::AttachmentContent>;
inline constexpr auto& read_sealed_calendar_block_content =
    read_sealed_content<records::CalendarBlockContent>;
inline constexpr auto& read_task_content_with_keyring = read_content_with_keyring<records::TaskContent>;
inline constexpr auto& read_named_content_with_keyring = read_content_with_keyring<records::NamedContent>;
inline constexpr auto& read_comment_content_with_keyring = read_content_with_keyring<records::CommentContent>;
inline constexpr auto& read_sealed_named_content_with_keys =
    read_sealed_content_with_keys<records::NamedContent>;
inline constexpr auto& read_sealed_task_content_with_key =
    read_sealed_content_with_keys<records::TaskContent>;

}  // namespace korvella::core::view
