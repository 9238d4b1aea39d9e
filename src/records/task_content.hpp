#pragma once

#include "crypto/content_readers.hpp"
#include "json/record.hpp"

// The opened content documents of tasks, comments and attachments. The
// documents, their field tables and the parse steps that turn a reading failure
// into a Format error are the sealing layer's; these are their readers among
// the records, for a document standing next in a reader.
namespace korvella::records {

// Text goes straight into wiping buffers; keys that a newer client may add are
// dropped.
json::ReadResult<crypto::TaskContent> deserialize_task_content(json::Reader& reader);
json::ReadResult<crypto::CommentContent> deserialize_comment_content(json::Reader& reader);
json::ReadResult<crypto::AttachmentContent> deserialize_attachment_content(json::Reader& reader);

}  // namespace korvella::records
