/*
 * Builds the JSON of comments and attachments, and separately opens the sealed body of a comment.
 * comment_view decrypts nothing: the caller passes in the body, which can come from
 * open_comment_content. That way a caller that already holds the text needs no key.
 */
#include "core/view/comment_attachment_views.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {

// An empty body stays an empty string; null stands only for a body that was not given.
nlohmann::json comment_view(const records::Comment& comment, std::optional<std::string_view> body) {
  return {
      {"authorAgentId", text_or_null(comment.author_agent_id)},
      {"authorDisplayName", comment.author_display_name},
      {"authorUserId", comment.author_user_id},
      {"body", body ? nlohmann::json(std::string(*body)) : nlohmann::json(nullptr)},
      {"createdAt", comment.created_at},
      {"id", comment.id},
  };
}

nlohmann::json attachment_view(const AttachmentValues& a) {
  return {
      {"contentType", text_or_null(a.content_type)},
      {"createdAt", text_or_null(a.created_at)},
      {"fileName", a.file_name},
      {"id", a.id},
      {"sizeBytes", value_or_null(a.size_bytes)},
      {"taskId", a.task_id},
  };
}

// The first ring that opens the comment wins, so the order of the rings matters. The reason for a
// failure is dropped: the caller gets the same empty result for each kind.
std::optional<SecretString> open_comment_content(ByteView account_key, const records::Comment& comment,
                                                 std::span<const crypto::ResourceKeyring> keyrings,
                                                 bool allow_account_key) {
  // Bound to the comment's id and independent of the key, so one value serves for every attempt.
  const auto aad = crypto::content_aad(crypto::kind::comment, comment.id);
  const SealedText sealed = comment.encrypted_content;
  for (const auto& ring : keyrings) {
    if (ring.empty()) continue;
    auto opened = read_comment_content_with_keyring(ring, sealed, aad);
    if (opened.is_opened()) return std::move(std::move(opened).take_document()->body);
  }
  // Without this permission a comment that no ring opens ends here, and the account key is not
  // tried.
  if (!allow_account_key) return std::nullopt;
  auto opened = read_sealed_comment_content(account_key, sealed, aad);
  if (!opened.is_opened()) return std::nullopt;
  return std::move(std::move(opened).take_document()->body);
}

}  // namespace korvella::core::view
