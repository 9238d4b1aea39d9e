#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/record.hpp"

namespace korvella::records {

// One attachment of a task: an element of a task's `attachments` and the
// answer of both attachment-creating requests.
struct TaskAttachment {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::optional<std::string> content_type;
  std::optional<std::string> local_path;
  std::optional<std::int64_t> size_bytes;
  std::string created_at;
};

// Where an attachment's encrypted bytes are fetched from storage. The header
// names and values are the service's text; the download checks them before use.
struct AttachmentStorageUrl {
  std::string url;
  std::string method;
  std::unordered_map<std::string, std::string> headers;
  std::string expires_at;
};

const json::RecordTable& record_table(json::Tag<TaskAttachment>);
const json::RecordTable& record_table(json::Tag<AttachmentStorageUrl>);

json::ReadResult<TaskAttachment> deserialize_task_attachment(json::Reader& reader);
json::ReadResult<std::vector<TaskAttachment>> read_task_attachment_array(json::Reader& reader);
json::ReadResult<AttachmentStorageUrl> deserialize_attachment_storage_url(json::Reader& reader);

}  // namespace korvella::records
