/*
 * Routes each label call to the personal, organization or project function according to which ids
 * are given, and returns that function's result unchanged. An id counts as given when the optional
 * holds a value, even an empty string.
 */
#include "core/labels/label_operations.hpp"

#include <nlohmann/json.hpp>

namespace korvella::core::labels {

Result<OpOutcome> update_label(session::Session& session, ByteView dek,
                               const std::optional<std::string>& org_id, std::string_view label_id,
                               const SecretString& name, bool apply, OrgLabelPreview org_preview) {
  if (org_id) return update_org_label(session, dek, *org_id, label_id, name, apply, org_preview);
  return update_personal_label(session, dek, label_id, name, apply);
}

Result<OpOutcome> delete_label(session::Session& session, const std::optional<std::string>& org_id,
                               std::string_view label_id, bool apply) {
  if (org_id) return delete_org_label(session, *org_id, label_id, apply);
  return delete_personal_label(session, label_id, apply);
}

Result<nlohmann::json> list_labels(session::Session& session, ByteView dek, const std::optional<std::string>& org_id,
                                   const std::optional<std::string>& project_id) {
  // This check comes first because the next line dereferences `org_id`. The project test must also
  // precede the organization test, or a call with both ids would list the catalogue.
  if (project_id && !org_id) return std::unexpected(CliError::config("project_id requires org_id"));
  if (project_id) return list_project_labels(session, dek, *org_id, *project_id);
  if (org_id) return list_org_labels(session, *org_id);
  return list_personal_labels(session, dek);
}

}  // namespace korvella::core::labels
