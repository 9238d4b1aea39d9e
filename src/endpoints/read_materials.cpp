/*
 * Fetches the sealed key materials for two id lists in requests of limited size and joins the
 * answers into one result. Repeats are dropped first, then both lists are walked as one sequence,
 * so a single request can hold the end of the first and the start of the second. Each answer is
 * checked before it is merged, and the first failure ends the whole call without a partial result.
 */
#include "endpoints/read_materials.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "endpoints/operation.hpp"
#include "endpoints/sharing_bodies.hpp"

namespace korvella::endpoints {

namespace {

// A read sent as a POST (the ids travel in the body): it changes nothing.
constexpr Operation<PostRead, 0, records::ResourceReadMaterials, ReadMaterialsRequest> k_read_materials{
    "fetch_read_materials", "/api/sharing/resources/read-materials"};

constexpr std::string_view k_task_parent_refusal =
    "a batched child-key wrap named a non-project parent; refusing ambiguous key recovery";

// The returned views point into the caller's strings, which must outlive them. `insert` reports
// true only for an id not seen before, so "a", "b", "a" gives "a", "b".
std::vector<std::string_view> first_occurrences(std::span<const std::string> ids) {
  std::vector<std::string_view> out;
  std::unordered_set<std::string_view> seen;
  out.reserve(ids.size());
  for (const std::string& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

Result<records::ResourceReadMaterials> fetch_read_materials(
    api::TokenSession& session, std::span<const std::string> resource_ids,
    std::span<const std::string> wrap_parent_resource_ids) {
  const std::vector<std::string_view> resources = first_occurrences(resource_ids);
  const std::vector<std::string_view> parents = first_occurrences(wrap_parent_resource_ids);
  // Repeats are removed within each list, not across them, so an id in both counts twice. With
  // both lists empty the total is 0, the loop never runs and an empty result returns without a
  // request.
  const std::size_t total = resources.size() + parents.size();

  records::ResourceReadMaterials result;
  // The work list is the resource ids, then the parent ids; a batch is the
  // next k_read_materials_batch entries of it.
  for (std::size_t from = 0; from < total; from += k_read_materials_batch) {
    // With 1500 resources and 700 parents the ranges are 0 to 1000, 1000 to 2000 and 2000 to 2200.
    // The second takes the last 500 resources and the first 500 parents; position 1500 maps to
    // `parents[0]`.
    const std::size_t to = std::min(total, from + k_read_materials_batch);
    ReadMaterialsRequest request;
    for (std::size_t at = from; at < to; ++at) {
      if (at < resources.size())
        request.resource_ids.emplace_back(resources[at]);
      else
        request.wrap_parent_resource_ids.emplace_back(parents[at - resources.size()]);
    }
    TRY_ASSIGN(records::ResourceReadMaterials batch, k_read_materials(session, request));
    // Checked before the appends, so one group with a non-project parent refuses the whole call,
    // including batches already merged.
    const bool task_parent =
        std::any_of(batch.wraps_by_parent.begin(), batch.wraps_by_parent.end(),
                    [](const auto& g) { return g.parent_resource_kind != records::ResourceKind::Project; });
    if (task_parent) return std::unexpected(CliError::refused(std::string(k_task_parent_refusal)));
    append(result.owner_keyrings, std::move(batch.owner_keyrings));
    append(result.member_keyrings, std::move(batch.member_keyrings));
    append(result.legacy_grants, std::move(batch.legacy_grants));
    append(result.wraps_by_parent, std::move(batch.wraps_by_parent));
  }
  return result;
}

}  // namespace korvella::endpoints
