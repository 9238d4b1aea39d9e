/*
 * Decides whether a task recurs from its series id and its frequency text.
 */
#include "records/recurrence.hpp"

namespace korvella::records {

bool recurs(const std::optional<std::string>& recurrence_series_id, std::string_view recurrence_frequency) {
  // A present id settles it, even when its text is empty.
  if (recurrence_series_id) return true;
  constexpr std::string_view none = "none";
  // Equal lengths let the loop index both texts; an empty frequency differs in length and so
  // counts as recurring, while "None" passes and matches.
  if (recurrence_frequency.size() != none.size()) return true;
  for (std::size_t i = 0; i < none.size(); ++i) {
    char c = recurrence_frequency[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != none[i]) return true;
  }
  return false;
}

}  // namespace korvella::records
