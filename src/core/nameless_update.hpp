#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "core/view/sealed_content_state.hpp"

// An update over stored content that is there but does not open here cannot
// keep any of it: it seals a fresh document from the update's own values. So
// it must give the record's name, or it would seal a blank one in place of a
// name other devices can still read.
namespace korvella::core {

// Refused "{record} has content ...", with how to give a name, when the
// content did not open (or was sealed by a newer client) and no name is given.
CliError nameless_update_refusal(std::string_view record, bool newer_client);

template <class D>
[[nodiscard]] Result<void> refuse_nameless_update(const view::SealedContentState<D>& stored, bool name_given,
                                                  std::string_view record) {
  using Kind = typename view::SealedContentState<D>::Kind;
  if (name_given) return {};
  if (stored.kind() == Kind::undecryptable) return std::unexpected(nameless_update_refusal(record, false));
  if (stored.kind() == Kind::needs_newer_client) return std::unexpected(nameless_update_refusal(record, true));
  return {};
}

}  // namespace korvella::core
