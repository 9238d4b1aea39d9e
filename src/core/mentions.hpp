#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvella::core {

// The member ids mentioned in a comment body by tokens of the form
// [label](user:<uuid>): lower-case UUID texts in the order of their first
// mention, each once. The body is sealed, so the service only learns the
// mentions through this list. Never fails; the body itself is not changed.
std::vector<std::string> extract_mentioned_member_ids(std::string_view body);

}  // namespace korvella::core
