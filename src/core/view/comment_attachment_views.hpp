#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/comments.hpp"

namespace korvella::core::view {

// The views of a task's comments and attachments.

// A comment with the body the caller opened (or sealed); null without one.
nlohmann::json comment_view(const records::Comment& comment, std::optional<std::string_view> body);

// An uploaded attachment, from the values the upload knows.
struct AttachmentValues {
  std::string id;
  std::string task_id;
  std::string file_name;
  std::optional<std::string> content_type;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::string> created_at;
};
nlohmann::json attachment_view(const AttachmentValues& attachment);

// A comment's body: each key ring in turn (a ring without keys is skipped),
// then, when allowed, the account data key; nothing when none opens it.
std::optional<SecretString> open_comment_content(ByteView account_key, const records::Comment& comment,
                                                 std::span<const crypto::ResourceKeyring> keyrings,
                                                 bool allow_account_key);

}  // namespace korvella::core::view
