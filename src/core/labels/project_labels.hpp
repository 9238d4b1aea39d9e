#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/labels.hpp"
#include "session/session.hpp"

// The labels an organization project carries: copies of catalogue entries
// sealed under the project key, readable by every member who holds that key
// without the organization key.
//
// Project label view: {id, orgId, projectId, scope: "project", name, color,
// keyEpoch}, with "__undecryptable": ["name"] when content did not open.
namespace korvella::core::labels {

// The view of a projection at the listing epoch; nothing for one at another epoch.
std::optional<nlohmann::json> project_label_view(const records::ProjectLabel& label,
                                                 const crypto::ResourceKeyring& ring, std::uint8_t listing_epoch,
                                                 std::string_view org_id, std::string_view project_id);

// The projections of one organization project at its current (highest held)
// key epoch, in the service's order (a JSON array). Refused when the project
// is not the organization's, has no resource key, or no key of it is held.
[[nodiscard]] Result<nlohmann::json> list_project_labels(session::Session& session, ByteView dek,
                                                         std::string_view org_id, std::string_view project_id);

}  // namespace korvella::core::labels
