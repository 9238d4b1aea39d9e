#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "core/view/content_documents.hpp"
#include "core/view/sealed_content_state.hpp"
#include "core/view/view_keys.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/resource_kind.hpp"

namespace korvella::core::view {

// The optional sealed text of a record: standard base64 of a sealed blob.
using SealedText = std::optional<std::string>;

// Openers with one key (normally the account data key). None of them fails:
// every fault becomes a state, and a blob of a scheme this build does not open
// is told apart as needing a newer client.
SealedContentState<TaskContent> read_sealed_task_content(ByteView key, const SealedText& sealed,
                                                         std::string_view aad);
SealedContentState<HabitContent> read_sealed_habit_content(ByteView key, const SealedText& sealed,
                                                           std::string_view aad);
SealedContentState<HabitCategoryContent> read_sealed_habit_category_content(ByteView key,
                                                                            const SealedText& sealed,
                                                                            std::string_view aad);
SealedContentState<NamedContent> read_sealed_named_content(ByteView key, const SealedText& sealed,
                                                           std::string_view aad);
SealedContentState<CommentContent> read_sealed_comment_content(ByteView key, const SealedText& sealed,
                                                               std::string_view aad);
SealedContentState<AttachmentContent> read_sealed_attachment_content(ByteView key, const SealedText& sealed,
                                                                     std::string_view aad);
SealedContentState<CalendarBlockContent> read_sealed_calendar_block_content(ByteView key,
                                                                            const SealedText& sealed,
                                                                            std::string_view aad);

// Openers through a key ring: the blob's epoch picks the key. A scheme this
// build does not open is undecryptable here, like every other fault.
SealedContentState<TaskContent> read_task_content_with_keyring(const crypto::ResourceKeyring& keys,
                                                               const SealedText& sealed,
                                                               std::string_view aad);
SealedContentState<NamedContent> read_named_content_with_keyring(const crypto::ResourceKeyring& keys,
                                                                 const SealedText& sealed,
                                                                 std::string_view aad);
SealedContentState<CommentContent> read_comment_content_with_keyring(const crypto::ResourceKeyring& keys,
                                                                     const SealedText& sealed,
                                                                     std::string_view aad);

// Without a resource id: the caller's key. With one: only that resource's key
// ring in `keys` is tried, never the caller's key, so a shared record never
// opens under a key that should not have sealed it.
SealedContentState<NamedContent> read_sealed_named_content_with_keys(
    const ViewKeys& keys, std::optional<records::ResourceKind> kind,
    const std::optional<std::string>& resource_id, ByteView key, const SealedText& sealed,
    std::string_view aad);
SealedContentState<TaskContent> read_sealed_task_content_with_key(
    const ViewKeys& keys, std::optional<records::ResourceKind> kind,
    const std::optional<std::string>& resource_id, ByteView key, const SealedText& sealed,
    std::string_view aad);

}  // namespace korvella::core::view
