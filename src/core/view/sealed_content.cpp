/*
 * Opens sealed, base64-coded texts and reports each as absent, undecryptable, needing a newer
 * client, or opened with its parsed document. The public functions are thin: they pair a document
 * type with its parser and hand over to one of three templates, for a single key, for a key ring,
 * or for a choice between the two by resource id. These share the same order of steps: test for
 * presence, decode, decrypt, parse. Failures come back as states, so a caller can go on with the
 * rest of its view.
 */
#include "core/view/sealed_content.hpp"

#include "crypto/base64.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {
namespace {

// A plain function pointer, which lets the templates below serve every document type by taking its
// parser as an argument.
template <class D>
using Parser = CryptoResult<D> (*)(ByteView plaintext);

// The last step of both opening paths. Text that decrypts but does not parse counts as
// undecryptable, so callers cannot tell it from a wrong key.
template <class D>
SealedContentState<D> parsed(const SecretBytes& plaintext, Parser<D> parse) {
  auto document = parse(plaintext);
  if (!document) return SealedContentState<D>::undecryptable();
  return SealedContentState<D>::opened(std::move(*document));
}

template <class D>
SealedContentState<D> open_with_key(ByteView key, const SealedText& sealed, std::string_view aad,
                                    Parser<D> parse) {
  // Absent is kept apart from a failure because callers act on it: project_view shows a plaintext
  // name when the sealed one is absent, not when it fails.
  if (!sealed) return SealedContentState<D>::absent();
  const auto blob = crypto::decode_base64(*sealed);
  if (!blob) return SealedContentState<D>::undecryptable();
  const auto plaintext = crypto::open_sealed_blob(*blob, key, aad);
  if (!plaintext) {
    // An unsupported format is reported separately, since here another client version could help
    // where another key would not.
    return plaintext.error().kind() == CryptoError::Kind::Unsupported
               ? SealedContentState<D>::needs_newer_client()
               : SealedContentState<D>::undecryptable();
  }
  return parsed(*plaintext, parse);
}

// Same steps as open_with_key, but the blob's epoch selects the key from the ring. Any failure to
// decrypt becomes undecryptable here, so this path does not return needs_newer_client.
template <class D>
SealedContentState<D> open_with_keyring(const crypto::ResourceKeyring& keys, const SealedText& sealed,
                                        std::string_view aad, Parser<D> parse) {
  if (!sealed) return SealedContentState<D>::absent();
  const auto blob = crypto::decode_base64(*sealed);
  if (!blob) return SealedContentState<D>::undecryptable();
  const auto plaintext = crypto::open_sealed_blob_by_epoch(*blob, keys, aad);
  if (!plaintext) return SealedContentState<D>::undecryptable();
  return parsed(*plaintext, parse);
}

template <class D>
SealedContentState<D> open_with_keys(const ViewKeys& keys, std::optional<records::ResourceKind> kind,
                                     const std::optional<std::string>& resource_id, ByteView key,
                                     const SealedText& sealed, std::string_view aad, Parser<D> parse) {
  // No resource id means the content belongs to no shared resource, so the caller's key is used
  // and the rings are not searched.
  if (!resource_id) return open_with_key(key, sealed, aad, parse);
  const auto* ring = find_resource_keyring(keys, kind, resource_id);
  // A missing ring and an empty one are treated alike; the null test has to come first.
  if (ring == nullptr || ring->empty()) {
    // Even with no key to try, a missing text must be reported as absent, or callers that fall
    // back to plaintext would see a failure instead.
    return sealed ? SealedContentState<D>::undecryptable() : SealedContentState<D>::absent();
  }
  // The caller's key is not tried after the ring fails; a caller that wants that does it itself,
  // as read_project_names_with_keys does.
  return open_with_keyring(*ring, sealed, aad, parse);
}

}  // namespace

SealedContentState<TaskContent> read_sealed_task_content(ByteView key, const SealedText& sealed,
                                                         std::string_view aad) {
  // The document type named here and the parser's result must agree, or the call does not compile;
  // the other readers follow the same pattern.
  return open_with_key<TaskContent>(key, sealed, aad, crypto::parse_task_content);
}

SealedContentState<HabitContent> read_sealed_habit_content(ByteView key, const SealedText& sealed,
                                                           std::string_view aad) {
  return open_with_key<HabitContent>(key, sealed, aad, crypto::parse_habit_content);
}

SealedContentState<HabitCategoryContent> read_sealed_habit_category_content(ByteView key,
                                                                            const SealedText& sealed,
                                                                            std::string_view aad) {
  return open_with_key<HabitCategoryContent>(key, sealed, aad, crypto::parse_habit_category_content);
}

// Serves several kinds of record, such as project names and relation labels; the associated data
// passed in is what tells them apart.
SealedContentState<NamedContent> read_sealed_named_content(ByteView key, const SealedText& sealed,
                                                           std::string_view aad) {
  return open_with_key<NamedContent>(key, sealed, aad, crypto::parse_named_content);
}

SealedContentState<CommentContent> read_sealed_comment_content(ByteView key, const SealedText& sealed,
                                                               std::string_view aad) {
  return open_with_key<CommentContent>(key, sealed, aad, crypto::parse_comment_content);
}

SealedContentState<AttachmentContent> read_sealed_attachment_content(ByteView key, const SealedText& sealed,
                                                                     std::string_view aad) {
  return open_with_key<AttachmentContent>(key, sealed, aad, crypto::parse_attachment_content);
}

SealedContentState<CalendarBlockContent> read_sealed_calendar_block_content(ByteView key,
                                                                            const SealedText& sealed,
                                                                            std::string_view aad) {
  return open_with_key<CalendarBlockContent>(key, sealed, aad, crypto::parse_calendar_block_content);
}

// For callers that already hold the right ring. It takes no single key, so there is nothing to
// fall back on when the ring does not open the text.
SealedContentState<TaskContent> read_task_content_with_keyring(const crypto::ResourceKeyring& keys,
                                                               const SealedText& sealed,
                                                               std::string_view aad) {
  return open_with_keyring<TaskContent>(keys, sealed, aad, crypto::parse_task_content);
}

SealedContentState<NamedContent> read_named_content_with_keyring(const crypto::ResourceKeyring& keys,
                                                                 const SealedText& sealed,
                                                                 std::string_view aad) {
  return open_with_keyring<NamedContent>(keys, sealed, aad, crypto::parse_named_content);
}

SealedContentState<CommentContent> read_comment_content_with_keyring(const crypto::ResourceKeyring& keys,
                                                                     const SealedText& sealed,
                                                                     std::string_view aad) {
  return open_with_keyring<CommentContent>(keys, sealed, aad, crypto::parse_comment_content);
}

// `kind` and `resource_id` together pick the ring; `key` matters only when resource_id is empty.
SealedContentState<NamedContent> read_sealed_named_content_with_keys(
    const ViewKeys& keys, std::optional<records::ResourceKind> kind,
    const std::optional<std::string>& resource_id, ByteView key, const SealedText& sealed,
    std::string_view aad) {
  return open_with_keys<NamedContent>(keys, kind, resource_id, key, sealed, aad, crypto::parse_named_content);
}

// Despite the singular name, this chooses between the caller's key and a key ring just as the
// named-content reader above does.
SealedContentState<TaskContent> read_sealed_task_content_with_key(
    const ViewKeys& keys, std::optional<records::ResourceKind> kind,
    const std::optional<std::string>& resource_id, ByteView key, const SealedText& sealed,
    std::string_view aad) {
  return open_with_keys<TaskContent>(keys, kind, resource_id, key, sealed, aad, crypto::parse_task_content);
}

}  // namespace korvella::core::view
