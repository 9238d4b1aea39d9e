/*
 * Builds the JSON objects that describe sharing, invites, comments, attachments and subtasks from
 * their records. The list builders pass a small row function to rows_of, and the single views are
 * written out directly. Where a row shows sealed text, it is opened first with the caller's key,
 * and a title that does not open becomes null while its row stays. Roles are either copied from
 * the record or worked out from permission flags, and share_role_name gives the worked-out ones
 * their text.
 */
#include "core/view/json_rows.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "core/view/task_content_readers.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {
namespace {

// Starts from an explicit array, so that no records give [] and not null, the value of a
// default-constructed json.
template <class Record, class Row>
nlohmann::json rows_of(std::span<const Record> records, Row row) {
  auto rows = nlohmann::json::array();
  for (const auto& record : records) rows.push_back(row(record));
  return rows;
}

template <class Record>
nlohmann::json dated_id_row(const Record& record) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object. An
  // element of another shape would turn the whole row into an array.
  return {{"createdAt", record.created_at}, {"id", record.id}};
}

// Null marks a title that could not be opened, which keeps it apart from an opened title that is
// empty.
nlohmann::json title_or_null(const std::optional<TaskContent>& content) {
  return content ? secret_text(content->title) : nlohmann::json(nullptr);
}

// Writing outranks commenting: can_write without can_comment still gives editor, and only a record
// with neither flag is a viewer.
ShareRole role_of_flags(bool can_write, bool can_comment) {
  if (can_write) return ShareRole::editor;
  return can_comment ? ShareRole::commenter : ShareRole::viewer;
}

}  // namespace

std::string_view share_role_name(ShareRole role) {
  switch (role) {
    case ShareRole::viewer:
      return "viewer";
    case ShareRole::commenter:
      return "commenter";
    case ShareRole::editor:
      return "editor";
  }
  // Reached only by a value outside the enum, which is then named as the role with the fewest
  // rights.
  return "viewer";
}

nlohmann::json resource_member_rows(std::span<const records::ResourceMember> members) {
  return rows_of(members, [](const records::ResourceMember& m) -> nlohmann::json {
    return {
        {"displayName", m.display_name}, {"isOwner", m.is_owner}, {"role", m.role}, {"userId", m.user_id}};
  });
}

nlohmann::json id_created_at_rows(std::span<const records::ShareBlock> blocks) {
  return rows_of(blocks, dated_id_row<records::ShareBlock>);
}

nlohmann::json id_created_at_rows(std::span<const records::AgentTokenSummary> tokens) {
  return rows_of(tokens, dated_id_row<records::AgentTokenSummary>);
}

nlohmann::json subtask_rows(std::span<const records::TaskSummary> subtasks, ByteView key) {
  // The explicit return type matters here and in the other row functions: it is what lets the
  // returned braces be read as a JSON object.
  return rows_of(subtasks, [&](const records::TaskSummary& s) -> nlohmann::json {
    const auto content = open_task_content(key, s.encrypted_content, s.id, s.recurrence_series_id);
    return {{"id", s.id},
            {"isCompleted", s.is_completed},
            {"sortOrder", s.sort_order},
            {"title", title_or_null(content)}};
  });
}

nlohmann::json share_link_rows(std::span<const records::ShareLink> links) {
  return rows_of(links, [](const records::ShareLink& l) -> nlohmann::json {
    return {
        {"createdAt", l.created_at},
        {"expiresAt", text_or_null(l.expires_at)},
        {"id", l.id},
        {"maxViews", value_or_null(l.max_views)},
        {"resourceId", l.resource_id},
        {"revoked", l.revoked},
        {"viewCount", l.view_count},
    };
  });
}

nlohmann::json task_title_rows(std::span<const records::ShareLinkContentRow> rows, ByteView key) {
  return rows_of(rows, [&](const records::ShareLinkContentRow& r) -> nlohmann::json {
    // The associated data is made from the kind and this row's id, so content sealed for another
    // row does not open here even under the same key.
    const auto content =
        read_sealed_task_content(key, r.encrypted_content, crypto::content_aad(crypto::kind::task, r.id));
    return {{"id", r.id}, {"title", title_or_null(content.document())}};
  });
}

nlohmann::json claimed_invite_rows(std::span<const records::ClaimedInvite> invites) {
  return rows_of(invites, [](const records::ClaimedInvite& i) -> nlohmann::json {
    return {
        {"canComment", i.can_comment},
        {"canWrite", i.can_write},
        {"claimedByUserId", i.claimed_by_user_id},
        {"inviteId", i.invite_id},
        {"resourceId", i.resource_id},
        {"role", share_role_name(role_of_flags(i.can_write, i.can_comment))},
    };
  });
}

nlohmann::json org_claimed_invite_rows(std::span<const records::OrganizationClaimedInvite> invites) {
  return rows_of(invites, [](const records::OrganizationClaimedInvite& i) -> nlohmann::json {
    return {{"inviteId", i.invite_id}, {"orgId", i.org_id}, {"role", i.role}};
  });
}

nlohmann::json org_invite_rows(std::span<const records::OrganizationInvite> invites) {
  return rows_of(invites, [](const records::OrganizationInvite& i) -> nlohmann::json {
    return {
        {"claimed", i.claimed},
        {"createdAt", text_or_null(i.created_at)},
        {"expiresAt", text_or_null(i.expires_at)},
        {"inviteId", i.invite_id},
        {"role", i.role},
    };
  });
}

nlohmann::json org_member_view(const records::OrganizationMember& member) {
  return {
      {"displayName", member.display_name},
      {"hasPublishedKey", member.x25519_public_key.has_value()},
      {"role", member.role},
      {"status", member.status},
      {"userId", member.member_user_id},
  };
}

// An empty body is written as "" and only a missing one as null. The text is copied, so the view
// does not depend on the caller's buffer.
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

// Expands the role into the two flags, the reverse of role_of_flags: viewer gives canComment false
// and canWrite false, commenter true and false, editor true and true. Both flags and the role's
// name come from the same argument, so they cannot disagree.
nlohmann::json share_grant_view(const records::ShareGrant& grant, ShareRole role, std::uint8_t key_epoch,
                                const GrantMember& member, std::optional<std::uint64_t> task_wraps) {
  nlohmann::json view = {
      {"canComment", role != ShareRole::viewer},
      {"canWrite", role == ShareRole::editor},
      {"id", grant.id},
      {"keyEpoch", key_epoch},
      {"resourceId", grant.resource_id},
      {"resourceKind", grant.resource_kind},
      {"role", share_role_name(role)},
      {"shared", true},
      {"status", grant.status},
  };
  // A view has either memberAgentId or the pair memberEmail and memberUserId, never both, so the
  // keys present tell a reader which kind of member it is.
  if (member.agent_id) {
    view["memberAgentId"] = *member.agent_id;
  } else {
    view["memberEmail"] = text_or_null(grant.member_email);
    view["memberUserId"] = text_or_null(grant.member_user_id);
  }
  // Without a count the key is left out, not set to null; a count of 0 is still written.
  if (task_wraps) view["taskWraps"] = *task_wraps;
  return view;
}

// The same sealed text and associated data are used for each attempt, so only the key differs, and
// the first one that opens ends the search. The order of the keyrings therefore decides which is
// used.
std::optional<SecretString> open_comment_content(ByteView account_key, const records::Comment& comment,
                                                 std::span<const crypto::ResourceKeyring> keyrings,
                                                 bool allow_account_key) {
  const auto aad = crypto::content_aad(crypto::kind::comment, comment.id);
  const SealedText sealed = comment.encrypted_content;
  for (const auto& ring : keyrings) {
    if (ring.empty()) continue;
    auto opened = read_comment_content_with_keyring(ring, sealed, aad);
    // Moves the body out of the opened document, so no second copy of the secret is made; opened
    // must not be read after this.
    if (opened.is_opened()) return std::move(std::move(opened).take_document()->body);
  }
  // With the account key not allowed, failing on the keyrings is final, and an empty list of
  // keyrings gives nothing without any attempt.
  if (!allow_account_key) return std::nullopt;
  auto opened = read_sealed_comment_content(account_key, sealed, aad);
  if (!opened.is_opened()) return std::nullopt;
  return std::move(std::move(opened).take_document()->body);
}

}  // namespace korvella::core::view
