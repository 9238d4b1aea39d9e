#pragma once

#include <nlohmann/json_fwd.hpp>

#include "base/secret.hpp"
#include "core/view/view_keys.hpp"
#include "records/task_relations.hpp"

namespace korvella::core::view {

// One relation with its opened custom label and the summary views of both end
// tasks. The label opens with the caller's own key only.
nlohmann::json task_relation_view(const records::TaskRelation& relation, ByteView key, const ViewKeys& keys);

// {"activeBlockers", "incoming", "outgoing"}, each the views of its relations in order.
nlohmann::json task_relations_view(const records::TaskRelations& relations, ByteView key,
                                   const ViewKeys& keys);

}  // namespace korvella::core::view
