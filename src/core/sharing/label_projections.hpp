#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "crypto/resource_keyring.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "records/labels.hpp"

// An organization project's label projections are sealed under the project's
// key at its epoch, so an advance of that key carries them to the new epoch,
// as it carries the key itself to the members who stay.
namespace korvella::core::sharing {

// The current epoch's label projections sealed again under the new key, by
// label id; older epochs' projections are left behind.
[[nodiscard]] Result<std::vector<endpoints::LabelProjection>> reseal_label_projections(
    std::span<const records::ProjectLabel> projections, const crypto::ResourceKeyring& keyring,
    std::string_view org_id, std::string_view project_id, std::uint8_t current_epoch, ByteView new_key,
    std::int32_t new_epoch);

}  // namespace korvella::core::sharing
