/*
 * Turns grants, members, blocks, links and invites into JSON for the sharing views. Records mostly
 * pass straight through. What is worked out here is the role, and it runs in two directions:
 * listing rows start from the stored flags and name a role through role_of_flags and
 * share_role_name, while share_grant_view starts from a role and derives the flags. Only the title
 * rows need a key, since they open sealed task content before writing it.
 */
#include "core/view/sharing_views.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {
// Write outranks comment, so the comment flag matters only when writing is off: (true, false)
// gives editor, just as (true, true) does.
ShareRole role_of_flags(bool can_write, bool can_comment) {
  if (can_write) return ShareRole::editor;
  return can_comment ? ShareRole::commenter : ShareRole::viewer;
}

std::string_view share_role_name(ShareRole role) {
  switch (role) {
    case ShareRole::viewer:
      return "viewer";
    case ShareRole::commenter:
      return "commenter";
    case ShareRole::editor:
      return "editor";
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer. It then names
  // the role with the fewest rights; without this return, running off the end would be undefined
  // behaviour.
  return "viewer";
}

nlohmann::json resource_member_rows(std::span<const records::ResourceMember> members) {
  // The return type has to be spelled out, because a lambda cannot deduce one from a braced list.
  return rows_of(members, [](const records::ResourceMember& m) -> nlohmann::json {
    return {
        {"displayName", m.display_name}, {"isOwner", m.is_owner}, {"role", m.role}, {"userId", m.user_id}};
  });
}

nlohmann::json id_created_at_rows(std::span<const records::ShareBlock> blocks) {
  return rows_of(blocks, dated_id_row<records::ShareBlock>);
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
  // The binding is built from each row's own id. A row whose content is absent or does not open
  // keeps its place and its id, and title_or_null is then given an empty optional.
  return rows_of(rows, [&](const records::ShareLinkContentRow& r) -> nlohmann::json {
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

nlohmann::json grant_row(const records::ShareGrant& grant, std::optional<bool> decryptable) {
  return {
      {"acceptedAt", text_or_null(grant.accepted_at)},
      {"canComment", grant.can_comment},
      {"canWrite", grant.can_write},
      {"createdAt", text_or_null(grant.created_at)},
      {"decryptable", value_or_null(decryptable)},
      {"direction", grant.direction},
      {"id", grant.id},
      {"keyEpoch", grant.key_epoch},
      {"memberEmail", text_or_null(grant.member_email)},
      {"memberUserId", text_or_null(grant.member_user_id)},
      {"ownerDisplayName", text_or_null(grant.owner_display_name)},
      {"ownerUserId", text_or_null(grant.owner_user_id)},
      {"resourceId", grant.resource_id},
      {"resourceKind", grant.resource_kind},
      {"role", share_role_name(role_of_flags(grant.can_write, grant.can_comment))},
      {"status", grant.status},
  };
}

// The flags come from `role`, not from the flags in the grant, so they always agree with it:
// commenter gives canComment true and canWrite false. The epoch likewise is the argument, not the
// one in the record.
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
  // The two forms exclude each other by key, not by null: an agent's view has no memberEmail or
  // memberUserId at all, and a person's view has no memberAgentId.
  if (member.agent_id) {
    view["memberAgentId"] = *member.agent_id;
  } else {
    view["memberEmail"] = text_or_null(grant.member_email);
    view["memberUserId"] = text_or_null(grant.member_user_id);
  }
  // This tests whether a count is present, not its value, so a count of 0 is still written.
  if (task_wraps) view["taskWraps"] = *task_wraps;
  return view;
}

}  // namespace korvella::core::view
