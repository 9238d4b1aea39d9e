/*
 * Carries a project's label projections over to a new project key: each one at the current epoch
 * is opened with the ring's key and sealed again under the new key, bound to the same
 * organization, project and label id. One bad projection fails the whole call, so the caller gets
 * either the full set or an error. Nothing is sent from here.
 */
#include "core/sharing/label_projections.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "base/try.hpp"
#include "core/sharing/keyrings.hpp"
#include "records/org_content.hpp"

namespace korvella::core::sharing {

Result<std::vector<endpoints::LabelProjection>> reseal_label_projections(
    std::span<const records::ProjectLabel> projections, const crypto::ResourceKeyring& keyring,
    std::string_view org_id, std::string_view project_id, std::uint8_t current_epoch, ByteView new_key,
    std::int32_t new_epoch) {
  const SecretBytes* current_key = key_at(keyring, current_epoch);
  if (current_key == nullptr) {
    return std::unexpected(CliError::refused("the current project key is unavailable for label rotation"));
  }
  // An epoch must fit one byte: the cast below would turn 256 into epoch 0.
  if (new_epoch > 255) return std::unexpected(CliError::refused("the project key epoch is at its maximum"));
  std::vector<endpoints::LabelProjection> resealed;
  std::set<std::string> seen;
  for (const auto& projection : projections) {
    // Checked ahead of the epoch, so even an older projection of another project refuses the call.
    if (projection.project_id != project_id) {
      return std::unexpected(CliError::refused("a project-label projection named a different project"));
    }
    // Skipped before the duplicate check, so a label listed at epochs 3 and 4 with 4 current is no
    // duplicate: only the one at 4 is resealed.
    if (projection.key_epoch != current_epoch) continue;
    if (!seen.insert(projection.id).second) {
      return std::unexpected(
          CliError::refused("a project-label projection was duplicated at the current project epoch"));
    }
    if (!projection.encrypted_content) {
      return std::unexpected(
          CliError::refused("a current project-label projection has no encrypted content"));
    }
    auto content = records::open_org_label_projection(*projection.encrypted_content, *current_key, org_id,
                                                      project_id, projection.id, current_epoch);
    if (!content) {
      return std::unexpected(
          CliError::refused("a current project-label projection cannot be opened at its exact epoch"));
    }
    TRY_ASSIGN(std::string sealed,
               records::seal_org_label_projection(*content, new_key, org_id, project_id, projection.id,
                                                  static_cast<std::uint8_t>(new_epoch)));
    resealed.push_back({projection.id, new_epoch, std::move(sealed)});
  }
  std::ranges::sort(resealed, {}, &endpoints::LabelProjection::label_id);
  return resealed;
}

}  // namespace korvella::core::sharing
