#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace korvella::records {

// One comment on a task. A comment always names a user and a display name, also
// when an agent wrote it.
struct Comment {
  std::string id;
  std::string author_user_id;
  std::string author_display_name;
  std::optional<std::string> author_agent_id;
  std::string encrypted_content;
  std::string created_at;
};

// A task's comments, in the order received.
struct CommentList {
  std::vector<Comment> comments;
};

const json::RecordTable& record_table(json::Tag<Comment>);
const json::RecordTable& record_table(json::Tag<CommentList>);

json::ReadResult<Comment> deserialize_comment(json::Reader& reader);
json::ReadResult<std::vector<Comment>> read_comment_array(json::Reader& reader);
json::ReadResult<CommentList> deserialize_comment_list(json::Reader& reader);

}  // namespace korvella::records
