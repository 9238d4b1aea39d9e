/*
 * Creates a task: it checks the project and the parent, chooses a key, seals the title and
 * details, and sends the request. A shared parent's write key comes first, then the project's key,
 * and the account data key serves only a project that is not shared and has no key. Checks and
 * sealing come before the create request, so a refusal leaves no task behind. The task id is drawn
 * once and must stay the same in the binding, the wrapped key and the request.
 */
#include "core/tasks/create_task.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.hpp"
#include "core/labels/task_labels.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/tasks/task_update.hpp"
#include "core/tasks/write_route.hpp"
#include "core/tasks/written_task_view.hpp"
#include "core/view/view_keys.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/uuid_v7.hpp"
#include "crypto/wrapped_key.hpp"
#include "endpoints/tasks.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

constexpr std::string_view k_project_required =
    "a project is required: pass --project <id> (CLI) / project_id (MCP) so the task is filed on the "
    "intended "
    "board, never silently in Inbox. List boards with `korvella project list`.";

// The sealed content and how the service files it.
struct SealedCreation {
  std::string encrypted_content;
  // Empty when the content is under the account data key; set whenever it is under a shared key.
  std::optional<endpoints::SharedTaskCreation> shared_creation;
};

// The case is ignored: "None" and "NONE" make no series, nor does a missing frequency. Any other
// text does, as this does not check that the frequency is a valid one.
bool makes_series(const std::optional<std::string>& frequency) {
  return frequency && ascii_lowercase(*frequency) != "none";
}

// Reads `parent_task_id` and `project_id` without testing them, so the caller must have made sure
// that both are set.
Result<records::Task> load_parent(session::Session& session, const CreateTaskArgs& args) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto parent, endpoints::get_task(tokens, *args.parent_task_id));
  if (parent.project_id != *args.project_id) {
    return std::unexpected(CliError::refused(fmt::format(
        "the parent task {} is in a different project ({}) than the one you gave (--project {}); nesting "
        "under "
        "it would cross projects. Create the task in the parent's project, or move it from the web — the "
        "assistant will not file a task under a foreign-project parent.",
        *args.parent_task_id, parent.project_id, *args.project_id)));
  }
  return parent;
}

// Under a shared parent: the parent's current write key, joining its resource.
Result<SealedCreation> seal_under_parent(session::Session& session, ByteView dek, const records::Task& parent,
                                         std::string_view binding, const records::TaskContent& content) {
  auto route = resolve_write_route(session, dek, parent, *parent.resource_id);
  if (!route) {
    // Only a refusal is reworded. Other kinds, such as a transport failure, pass through
    // unchanged, so that they are not reported as a missing key.
    if (route.error().kind() != CliError::Kind::Refused) return std::unexpected(route.error());
    return std::unexpected(CliError::refused(
        "could not recover the current shared parent key; refusing to create unreadable content"));
  }
  TRY_ASSIGN(auto sealed, records::seal_content_v3(content, route->key, binding, route->key_epoch));
  // The child gets no key of its own. It names the parent's resource and epoch, which must be
  // those of the key just used for sealing.
  return SealedCreation{std::move(sealed), inherited_shared_creation(route->resource_id, route->key_epoch)};
}

// In the project: its key when the account holds one, else the data key for a
// private project. A shared project whose key is missing is refused rather
// than filled with content its members could not open.
Result<SealedCreation> seal_in_project(session::Session& session, ByteView dek,
                                       const records::Project& project, bool has_parent,
                                       const std::optional<std::string>& series_id, std::string_view task_id,
                                       std::string_view binding, const records::TaskContent& content) {
  // A failed lookup ends the call. Only a lookup that succeeds and finds no key goes on to the
  // data key, and then only for a project that is not shared.
  TRY_ASSIGN(auto key, sharing::recover_resource_key(session, dek, records::ResourceKind::Project, project.id));
  if (!key) {
    if (is_shared_project(project)) {
      return std::unexpected(CliError::refused(
          "could not recover the shared project key; refusing to create unreadable content"));
    }
    TRY_ASSIGN(auto sealed, records::seal_content(content, dek, binding));
    return SealedCreation{std::move(sealed), std::nullopt};
  }
  // `create_task` refuses a series early only when the parent or the project is known to be
  // shared. A key found here leads to shared sealing whatever the project record says, so the
  // series is checked again.
  TRY(refuse_shared_recurrence(series_id));
  // A parent with a resource id is handled by `seal_under_parent`, so a parent seen here has none,
  // although the project has a key.
  if (has_parent) {
    return std::unexpected(CliError::refused(
        "the parent is not materialized in the shared project; refusing to create an unreadable subtask"));
  }
  // In an organisation's project the content goes directly under the project key and the project
  // is the resource. Other projects with a key get a separate key for each task, made below.
  if (project.org_id) {
    TRY_ASSIGN(auto sealed, records::seal_content_v3(content, key->key, binding, key->epoch));
    return SealedCreation{std::move(sealed), inherited_shared_creation(project.id, key->epoch)};
  }
  // An agent that holds no copy of the data key reached the project key through
  // its grant: the new key goes under the project's door alone, which the
  // account opens with the project key it owns.
  const bool agent_without_dek = session.is_agent() && dek.empty();
  // A data key of 32 bytes passes for everyone. An empty one passes only for an agent, and any
  // other length, say 16, is refused even for an agent.
  if (dek.size() != 32 && !agent_without_dek) {
    return std::unexpected(CliError::refused(
        "creating a top-level task in a shared personal project requires full owner key access"));
  }
  TRY_ASSIGN(auto minted,
             mint_child_task_key(dek, key->key, key->epoch, task_id, project.id, binding, content));
  // Here the task is a resource of its own, with the project as its parent resource, so the first
  // id is the task's and the later one the project's. The values are matched by position, so their
  // order matters.
  endpoints::SharedTaskCreation creation{std::string(task_id), key->epoch,
                                         std::move(minted.owner_wrapped_rk_dek), project.id,
                                         std::move(minted.wrapped_child_key)};
  return SealedCreation{std::move(minted.encrypted_content), std::move(creation)};
}

endpoints::CreateTaskRequest request_of(const CreateTaskArgs& args, std::string task_id,
                                        SealedCreation sealed, std::optional<std::string> series_id,
                                        std::optional<labels::LabelChoice> labels) {
  endpoints::CreateTaskRequest request;
  request.id = std::move(task_id);
  request.encrypted_content = std::move(sealed.encrypted_content);
  // These values are matched to the fields by position. Two of the same type that change places
  // would still compile and would file the task wrongly.
  request.placement = {args.parent_task_id,
                       args.due_at,
                       args.duration_minutes,
                       args.project_id,
                       args.project_section_id,
                       args.workflow_state_id,
                       args.assignee_user_id,
                       args.assignee_agent_id,
                       std::nullopt};
  if (labels) {
    request.placement.label_ids = std::move(labels->label_ids);
    // An empty list leaves the field unset, so the request introduces labels only when there are
    // some to introduce.
    if (!labels->introductions.empty()) request.label_introductions = std::move(labels->introductions);
  }
  request.priority = args.priority.value_or("Medium");
  request.is_blocked = args.is_blocked;
  // The recurrence settings go out as given, even when the frequency is "none". Only the series id
  // depends on `makes_series`.
  request.recurrence = {args.recurrence_frequency, args.recurrence_interval, args.recurrence_days_mask,
                        args.recurrence_ends_on, args.recurrence_count};
  request.recurrence_series_id = std::move(series_id);
  request.shared_creation = std::move(sealed.shared_creation);
  return request;
}

// A transport failure may have happened after the service stored the task; the
// same body (and so the same task id) is sent once more. When the first copy
// went out unanswered, a refusal of the second (the id is taken) does not say
// that the task was never made.
Result<records::Task> send_create(session::Session& session, const endpoints::CreateTaskRequest& request) {
  session::TokenSessionOf tokens(session);
  auto created = endpoints::create_task(tokens, request);
  if (created || created.error().kind() != CliError::Kind::Http) return created;
  auto again = endpoints::create_task(tokens, request);
  // If the first try times out and the second is answered with a conflict, the first error is
  // returned, so the caller learns that the outcome is unknown. If both go unanswered, the second
  // error is returned.
  if (!again && created.error().is_unanswered_write() && !again.error().is_unanswered_write()) return created;
  return again;
}

}  // namespace

// Tests the series id, not the frequency, so a task with the frequency "none" passes.
Result<void> refuse_shared_recurrence(const std::optional<std::string>& series_id) {
  if (series_id) return std::unexpected(CliError::refused("shared tasks cannot use recurrence"));
  return {};
}

// The three empty values are the owner's wrapped key, the parent resource and the wrapped child
// key. None is needed, because the task uses the resource's key directly.
endpoints::SharedTaskCreation inherited_shared_creation(std::string resource_id, std::uint8_t key_epoch) {
  return {std::move(resource_id), key_epoch, std::nullopt, std::nullopt, std::nullopt};
}

// Draws a new key, seals the content under it, and wraps it under the project key and, when there
// is one, the data key. The plain key is not returned. The new key takes the project's epoch: at
// project epoch 3 the content is sealed at 3 and both epochs of the wrap are 3.
Result<MintedTaskKey> mint_child_task_key(ByteView dek, ByteView project_key, std::uint8_t project_epoch,
                                          std::string_view task_id, std::string_view project_id,
                                          std::string_view binding, const records::TaskContent& content) {
  TRY_ASSIGN(const SecretBytes task_key, crypto::random_key());
  MintedTaskKey minted;
  // With an empty data key there is no owner's copy, and the copy under the project key is the
  // only way to the task key.
  if (!dek.empty()) {
    TRY_ASSIGN(minted.owner_wrapped_rk_dek, crypto::wrap_key(task_key, dek));
  }
  TRY_ASSIGN(minted.encrypted_content, records::seal_content_v3(content, task_key, binding, project_epoch));
  TRY_ASSIGN(minted.wrapped_child_key,
             crypto::wrap_key_v2(task_key, project_key, task_id, project_id, project_epoch, project_epoch));
  return minted;
}

Result<OpOutcome> create_task(session::Session& session, ByteView dek, const CreateTaskArgs& args) {
  // Comes before any request, and the steps below rely on it when they dereference `project_id`.
  if (!args.project_id || is_blank(*args.project_id))
    return std::unexpected(CliError::config(std::string(k_project_required)));
  std::optional<records::Task> parent;
  if (args.parent_task_id) {
    TRY_ASSIGN(parent, load_parent(session, args));
  }
  TRY_ASSIGN(const records::Project project, ensure_project_accessible(session, *args.project_id));

  const std::string task_id = crypto::new_uuid_v7();
  std::optional<std::string> series_id;
  if (makes_series(args.recurrence_frequency)) series_id = crypto::new_uuid_v7();
  // A repeating task's content is bound to the series id, not the task id, so it opens only with
  // the series binding. With "daily" the series id is used; with "none" or no frequency, the task
  // id.
  const std::string binding = series_id ? crypto::content_aad(crypto::kind::series, *series_id)
                                        : crypto::content_aad(crypto::kind::task, task_id);
  // A parent without a resource id does not count as shared. It goes through `seal_in_project`,
  // which refuses it if the project turns out to have a key.
  const bool shared_parent = parent && parent->resource_id;
  // Refused here, before a key is recovered or anything is sealed.
  if (shared_parent || is_shared_project(project)) TRY(refuse_shared_recurrence(series_id));

  const records::TaskContent content{args.title, args.details};
  SealedCreation sealed;
  if (shared_parent) {
    TRY_ASSIGN(sealed, seal_under_parent(session, dek, *parent, binding, content));
  } else {
    TRY_ASSIGN(sealed, seal_in_project(session, dek, project, parent.has_value(), series_id, task_id, binding,
                                       content));
  }

  std::optional<labels::LabelChoice> labels;
  // An empty list is treated like a missing one: no labels are looked up and the request's label
  // fields stay unset.
  if (args.label_ids && !args.label_ids->empty()) {
    TRY_ASSIGN(labels, labels::label_introductions(session, dek, project, *args.label_ids));
  }
  TRY_ASSIGN(const records::Task created, send_create(session, request_of(args, task_id, std::move(sealed),
                                                                          series_id, std::move(labels))));
  // Opened as a read of it opens it: a task of a shared project shows its project's name too.
  return applied_task(written_task_view(session, dek, created, view::new_view_keys()),
                      fmt::format("the task {} was created in project {}", created.id, created.project_id));
}

}  // namespace korvella::core::tasks
