/*
 * Reads opened task, comment and attachment documents by handing the caller's reader to json::read
 * for the crypto types, and returns its result, failure included, unchanged.
 */
#include "records/task_content.hpp"

namespace korvella::records {

json::ReadResult<crypto::TaskContent> deserialize_task_content(json::Reader& reader) {
  return json::read<crypto::TaskContent>(reader);
}

json::ReadResult<crypto::CommentContent> deserialize_comment_content(json::Reader& reader) {
  return json::read<crypto::CommentContent>(reader);
}

json::ReadResult<crypto::AttachmentContent> deserialize_attachment_content(json::Reader& reader) {
  return json::read<crypto::AttachmentContent>(reader);
}

}  // namespace korvella::records
