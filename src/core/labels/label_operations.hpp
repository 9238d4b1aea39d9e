#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/labels/org_labels.hpp"
#include "core/labels/personal_labels.hpp"
#include "core/labels/project_labels.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// The label operations as the `label` commands and the label tools call them:
// the scope (personal, or an organization's catalogue) picks the path.
// `create_label` / `create_org_label` and `merge_label` are called directly.
namespace korvella::core::labels {

// Personal path without an organization id; else the organization path
// (preview action "update_organization_label", answered as `org_preview` says).
[[nodiscard]] Result<OpOutcome> update_label(session::Session& session, ByteView dek,
                                             const std::optional<std::string>& org_id,
                                             std::string_view label_id, const SecretString& name, bool apply,
                                             OrgLabelPreview org_preview = OrgLabelPreview::from_arguments);

// Personal path ("delete_label") or organization path ("delete_organization_label").
[[nodiscard]] Result<OpOutcome> delete_label(session::Session& session, const std::optional<std::string>& org_id,
                                             std::string_view label_id, bool apply);

// Organization and project: the project's projections; organization alone: the
// catalogue; neither: the personal labels. A project without an organization
// is a Config error (the callers refuse it first, each in its own words).
// A JSON array of views in the service's order; sorting belongs to callers.
[[nodiscard]] Result<nlohmann::json> list_labels(session::Session& session, ByteView dek,
                                                 const std::optional<std::string>& org_id,
                                                 const std::optional<std::string>& project_id);

}  // namespace korvella::core::labels
