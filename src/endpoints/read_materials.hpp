#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "api/refresh_and_repeat.hpp"
#include "records/read_materials.hpp"

// The sealed key materials of many shared resources at once, for reads that
// open the keys of whole listings. Nothing is opened here.

namespace korvella::endpoints {

// Ids per request, resource ids and wrap-parent ids counted together.
inline constexpr std::size_t k_read_materials_batch = 1000;

// POST /api/sharing/resources/read-materials for the resource ids (their own
// keys) and the wrap-parent ids (project keys' child wraps), each list without
// repeats and in first-seen order, batched; the answers appended in order. A
// wrap group that names a task parent is refused: a wrap is only ever stored
// under a project, and taking one from elsewhere would let the service choose
// which key opens a task.
[[nodiscard]] Result<records::ResourceReadMaterials> fetch_read_materials(
    api::TokenSession& session, std::span<const std::string> resource_ids,
    std::span<const std::string> wrap_parent_resource_ids);

}  // namespace korvella::endpoints
