/*
 * Lists, creates, edits and deletes the comments of a task, sealing and opening their bodies on
 * this device. Creating and editing load the task first, because its resource id decides which key
 * seals the body, and both then go through the same sealing helper. Listing loads the task as
 * well, to gather the read keys before it opens the comments. Deleting needs neither the task nor
 * a key. The previews of an edit and a deletion return before any request is made.
 */
#include "core/tasks/comments.hpp"

#include <nlohmann/json.hpp>

#include "core/mentions.hpp"
#include "core/tasks/read_keys.hpp"
#include "core/view/comment_attachment_views.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/comments_attachments.hpp"
#include "endpoints/tasks.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

// The sealed body and the resource id a new or edited comment is sent with.
struct SealedComment {
  std::string encrypted_content;
  std::string resource_id;
};

// Under the write route's key at its epoch when the task has one, else under
// the account data key; the resource id is the route's, else the task's own.
Result<SealedComment> seal_comment(session::Session& session, ByteView dek, const records::Task& task,
                                   std::string_view comment_id, std::string_view body) {
  // An error and an empty route mean different things. An error ends the call, and only an empty
  // route leads to the data key, so a shared task with an unavailable key never gets a comment its
  // members cannot read.
  TRY_ASSIGN(const std::optional<TaskWriteRoute> route, comment_write_key(session, dek, task));
  const records::CommentContent content{SecretString(body)};
  // The body opens only under this comment's id. An edit must therefore pass the id of the
  // existing comment, and a new comment the id it will be sent with.
  const std::string binding = crypto::content_aad(crypto::kind::comment, comment_id);
  if (route) {
    // The key and the epoch must come from the same route, because the epoch records which key the
    // body was sealed under.
    TRY_ASSIGN(std::string sealed, records::seal_content_v3(content, route->key, binding, route->key_epoch));
    return SealedComment{std::move(sealed), route->resource_id};
  }
  TRY_ASSIGN(std::string sealed, records::seal_content(content, dek, binding));
  return SealedComment{std::move(sealed), task.id};
}

}  // namespace

// Has three outcomes: an empty value for a private task, a route for a shared one, and an error
// when the shared task's route cannot be resolved. Callers must not treat the error as "private".
Result<std::optional<TaskWriteRoute>> comment_write_key(session::Session& session, ByteView dek,
                                                        const records::Task& task) {
  if (!task.resource_id) return std::optional<TaskWriteRoute>();
  TRY_ASSIGN(TaskWriteRoute route, resolve_write_route(session, dek, task, *task.resource_id));
  return std::optional<TaskWriteRoute>(std::move(route));
}

Result<OpOutcome> list_task_comments(session::Session& session, ByteView dek, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, task_id));
  // The read keys belong to the task, not to a comment, so they are gathered once and tried on
  // each comment below.
  const std::vector<sharing::ResourceKeyring> rings = read_keys_for_comments(session, dek, task);
  TRY_ASSIGN(const records::CommentList list, endpoints::list_task_comments(tokens, task_id));
  // The data key is the last try on a shared task too: it opens only what
  // this account sealed itself, such as a comment an older build left under it
  // when the task was shared, which the owner can then still read.
  nlohmann::json comments = nlohmann::json::array();
  for (const records::Comment& comment : list.comments) {
    const auto body = view::open_comment_content(dek, comment, rings, true);
    // The view is given a `string_view` into `body`, so `body` has to live until this call
    // returns. A body that did not open is passed as nothing, and the comment still counts.
    comments.push_back(
        view::comment_view(comment, body ? std::optional<std::string_view>(body->view()) : std::nullopt));
  }
  // Taken before the array is moved into the result. Read afterwards, the size would be that of
  // the emptied array.
  const std::size_t count = comments.size();
  return OpOutcome::applied({{"comments", std::move(comments)}, {"count", count}, {"taskId", task_id}});
}

Result<OpOutcome> create_task_comment(session::Session& session, ByteView dek, std::string_view task_id,
                                      std::string_view body) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, task_id));
  // The id is made here, not by the service, because the body is bound to it before the request
  // exists.
  const std::string comment_id = crypto::new_uuid_v7();
  TRY_ASSIGN(SealedComment sealed, seal_comment(session, dek, task, comment_id, body));
  // The mentions are taken from the plain body, since the service receives only the sealed text
  // and could not find them itself. The member ids therefore travel unsealed.
  endpoints::CreateCommentRequest request{
      .id = comment_id,
      .encrypted_content = std::move(sealed.encrypted_content),
      .resource_id = std::move(sealed.resource_id),
      .mentioned_member_ids = extract_mentioned_member_ids(body),
  };
  TRY_ASSIGN(const records::Comment created, endpoints::create_task_comment(tokens, task_id, request));
  return OpOutcome::applied(view::comment_view(created, body));
}

// The new body is sealed under the key the task uses now, whatever key the old body was under. The
// old comment is neither fetched nor opened.
Result<OpOutcome> update_task_comment(session::Session& session, ByteView dek, std::string_view task_id,
                                      std::string_view comment_id, std::string_view body, bool apply) {
  if (!apply) {
    return OpOutcome::dry_run("update_task_comment",
                              {{"body", body}, {"commentId", comment_id}, {"taskId", task_id}});
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, task_id));
  TRY_ASSIGN(SealedComment sealed, seal_comment(session, dek, task, comment_id, body));
  const endpoints::UpdateCommentRequest request{.encrypted_content = std::move(sealed.encrypted_content),
                                                .resource_id = std::move(sealed.resource_id)};
  TRY_ASSIGN(const records::Comment updated,
             endpoints::update_task_comment(tokens, task_id, comment_id, request));
  // The view shows the caller's text and does not open the service's copy again.
  return OpOutcome::applied(view::comment_view(updated, body));
}

Result<OpOutcome> delete_task_comment(session::Session& session, std::string_view task_id,
                                      std::string_view comment_id, bool apply) {
  // The preview and the applied result start from the same object. A failed request returns before
  // `deleted` is set.
  nlohmann::json result = {{"commentId", comment_id}, {"taskId", task_id}};
  if (!apply) return OpOutcome::dry_run("delete_task_comment", std::move(result));
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_task_comment(tokens, task_id, comment_id));
  result["deleted"] = true;
  return OpOutcome::applied(std::move(result));
}

}  // namespace korvella::core::tasks
