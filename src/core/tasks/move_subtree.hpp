#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "endpoints/sharing_identity.hpp"
#include "endpoints/task_bodies.hpp"
#include "records/content_documents.hpp"
#include "records/resource_kind.hpp"

// What a move across a shared-project boundary carries: the key decision, the
// members who hold a grant on the task itself, and the subtree opened on this
// device; and the re-sealing of all of it into the one move request.
namespace korvella::core::tasks {

// Which key the moving subtree will carry, and what it is sealed under today.
// Every key here wipes itself.
struct MoveKeyPlan {
  enum class Kind {
    fresh_key,         // an unshared task that never had a key: a new one at epoch 0
    rotate_own_key,    // an unshared task with its own key: a new one at the next epoch
    rotate_route_key,  // a task of a shared personal project: a new key after its route's
    keep_route_key,    // a task of an organization project: no key of its own to rotate
  };
  Kind kind = Kind::fresh_key;
  SecretBytes new_key;                     // empty for keep_route_key
  std::uint8_t new_epoch = 0;              // the rotations' next epoch; 0 for a fresh key
  std::optional<SecretBytes> current_key;  // none for a fresh key: the data key seals it today
};

// A copy of the key the subtree is sealed under today, if the plan has one.
std::optional<SecretBytes> move_current_key(const MoveKeyPlan& plan);

// A member holding a grant on the moving task itself, whose grant is sealed
// again under the new key.
struct DirectMemberTarget {
  std::string member_user_id;
  Bytes x25519_public_key;
  std::optional<std::string> member_public_key_id;  // users only
  std::string member_type;                          // "user" or "agent"
  std::int32_t status_version = 0;
  std::string role;  // "viewer", "commenter" or "editor"
};

struct SubtreeRow {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::int32_t content_version = 0;
  // The content as the walk opened it; when absent the re-seal opens the row
  // itself, under the key the plan says the subtree is sealed with today.
  std::optional<records::TaskContent> content = std::nullopt;
};

// The refusal of a row that does not open, in the walk and in the re-seal.
CliError unreadable_row(std::string_view row_id);

struct SubtreeComment {
  std::string id;
  records::CommentContent content;
  std::string encrypted_content;  // as fetched: the service checks it is unchanged
};

struct SubtreeAttachment {
  std::string id;
  records::AttachmentContent content;
  std::optional<std::string> content_type;
  SecretBytes bytes;
};

// The subtree in walk order: depth first, the moved task first, children in
// the service's order.
struct MoveSubtree {
  std::vector<SubtreeRow> rows;
  std::vector<SubtreeComment> comments;
  std::vector<SubtreeAttachment> attachments;
};

// The destination project's key, when the destination is shared.
struct DestinationKey {
  SecretBytes key;
  std::uint8_t epoch = 0;
  bool is_org = false;
};

struct ReencryptInput {
  std::string operation_id;
  std::string task_id;
  std::string source_project_id;
  std::string destination_project_id;
  std::optional<std::string> section_id;
  std::optional<std::string> workflow_state_id;
  const MoveKeyPlan* plan = nullptr;
  const DestinationKey* destination = nullptr;  // none for an unshared destination
  const std::vector<DirectMemberTarget>* members = nullptr;
  const endpoints::SharingSigner* signer = nullptr;  // present when there are members
  const MoveSubtree* subtree = nullptr;
  ByteView dek;
};

// Refused when the plan cannot carry the direct members' grants: an
// organization project holds no task-grain grants. Checked by the preview too.
[[nodiscard]] Result<void> check_member_keys(const MoveKeyPlan& plan, const DestinationKey* destination,
                                             const std::vector<DirectMemberTarget>& members);

// The key the moved subtree is sealed under from the move on, and the
// resource whose key it is: the task's own, or an organization project's.
struct MovedKey {
  records::ResourceKind kind = records::ResourceKind::Task;
  std::string resource_id;
  std::uint8_t epoch = 0;
  SecretBytes key;
};

struct ResealedMove {
  endpoints::MoveTaskWithCryptoRequest body;
  MovedKey sealed_under;
};

// The complete move request: every row, comment and attachment sealed again
// under the key the destination requires, the owner's copy of a new task key,
// the task key's wrap under the destination and the wrap to drop from the
// source, and each direct member's grant sealed again; and that key, which
// opens the moved task once the move is written.
[[nodiscard]] Result<ResealedMove> reencrypt_task_rows(const ReencryptInput& input);

}  // namespace korvella::core::tasks
