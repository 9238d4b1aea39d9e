#pragma once

#include <optional>

#include "crypto/secret.hpp"
#include "json/record.hpp"

namespace korvella::records {

// The opened content documents of tasks, comments and attachments, read from
// their plaintext into wiping buffers. Keys that a newer client may add are
// dropped on reading.
struct TaskContent {
  crypto::SecretString title;
  std::optional<crypto::SecretString> details;
};

struct CommentContent {
  crypto::SecretString body;
};

struct AttachmentContent {
  crypto::SecretString file_name;
  std::optional<crypto::SecretString> thumbnail_data_url;
};

const json::RecordTable& record_table(json::Tag<TaskContent>);
const json::RecordTable& record_table(json::Tag<CommentContent>);
const json::RecordTable& record_table(json::Tag<AttachmentContent>);

json::ReadResult<TaskContent> deserialize_task_content(json::Reader& reader);
json::ReadResult<CommentContent> deserialize_comment_content(json::Reader& reader);
json::ReadResult<AttachmentContent> deserialize_attachment_content(json::Reader& reader);

}  // namespace korvella::records
