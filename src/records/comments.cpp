/*
 * Gives comments and comment lists their JSON tables and readers. Comments can be read from a bare
 * array or from an object with a comments key; both ways use the Comment table for the elements.
 */
#include "records/comments.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<Comment>) {
  using R = Comment;
  using enum json::Presence;
  // authorAgentId alone may be missing, which marks a comment not attributed to an agent.
  // encryptedContent is required here, unlike in attachments, where it is optional.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::id>("id", required),
      json::field<&R::author_user_id>("authorUserId", required),
      json::field<&R::author_display_name>("authorDisplayName", required),
      json::field<&R::author_agent_id>("authorAgentId", defaulted),
      json::field<&R::encrypted_content>("encryptedContent", required),
      json::field<&R::created_at>("createdAt", required),
  };
  static constexpr json::RecordTable table{"Comment", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<CommentList>) {
  // An object without the comments key reads as an empty list, not as an error.
  static constexpr json::FieldSpec fields[] = {
      json::field<&CommentList::comments>("comments", json::Presence::defaulted),
  };
  static constexpr json::RecordTable table{"CommentList", fields};
  return table;
}

json::ReadResult<Comment> deserialize_comment(json::Reader& reader) { return json::read<Comment>(reader); }

json::ReadResult<std::vector<Comment>> read_comment_array(json::Reader& reader) {
  return json::read<std::vector<Comment>>(reader);
}

json::ReadResult<CommentList> deserialize_comment_list(json::Reader& reader) {
  return json::read<CommentList>(reader);
}

}  // namespace korvella::records
