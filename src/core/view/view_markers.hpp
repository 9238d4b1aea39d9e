#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/view/sealed_content_state.hpp"
#include "records/content_documents.hpp"

namespace korvella::core::view {

inline constexpr std::string_view k_undecryptable_marker = "__undecryptable";
inline constexpr std::string_view k_needs_newer_client_marker = "__needs_newer_client";

// The fields of one view that did not open, in the order first recorded, each
// name once.
class ViewContentStatus {
 public:
  void mark_undecryptable(std::string_view field) { add_once(m_undecryptable, field); }
  void mark_needs_newer_client(std::string_view field) { add_once(m_needs_newer_client, field); }

  const std::vector<std::string>& undecryptable() const { return m_undecryptable; }
  const std::vector<std::string>& needs_newer_client() const { return m_needs_newer_client; }

 private:
  static void add_once(std::vector<std::string>& list, std::string_view field);

  std::vector<std::string> m_undecryptable;
  std::vector<std::string> m_needs_newer_client;
};

// Records the field under the marker its state calls for; an absent state is
// no failure and records nothing.
template <class D>
void record_state_kind(ViewContentStatus& status, std::string_view field,
                       const SealedContentState<D>& state) {
  using Kind = typename SealedContentState<D>::Kind;
  if (state.kind() == Kind::undecryptable) status.mark_undecryptable(field);
  if (state.kind() == Kind::needs_newer_client) status.mark_needs_newer_client(field);
}

// The opened document, or nothing; a field that failed is recorded in the status.
template <class D>
std::optional<D> record_content_status(ViewContentStatus& status, std::string_view field,
                                       SealedContentState<D> state) {
  record_state_kind(status, field, state);
  return std::move(state).take_document();
}

// The opened name of a record whose name may be left unsealed: "Untitled"
// when none was sealed, null when it did not open (recorded under "name").
nlohmann::json name_or_untitled(ViewContentStatus& status, SealedContentState<records::NamedContent> state);

// The "__undecryptable" list of a label row, which carries it always: ["name"]
// when a sealed name is there and did not open, else empty.
nlohmann::json unopened_name_marker(bool sealed, bool opened);

// Adds the two marker members to an object view when their lists are not
// empty; any other JSON value comes back unchanged.
nlohmann::json apply_view_markers(nlohmann::json view, ViewContentStatus status);

}  // namespace korvella::core::view
