/*
 * Maps the five optional parts of a repeat rule to flat JSON keys, so a rule with only frequency
 * and interval set adds just recurrenceFrequency and recurrenceInterval to the body that carries
 * it.
 */
#include "endpoints/recurrence_rule.hpp"

#include "endpoints/body_fields.hpp"

namespace korvella::endpoints {

const BodyTable& body_table(BodyTag<RecurrenceRule>) {
  using R = RecurrenceRule;
  static constexpr BodyField fields[] = {
      body::omitted_when_absent<&R::frequency>("recurrenceFrequency"),
      body::omitted_when_absent<&R::interval>("recurrenceInterval"),
      body::omitted_when_absent<&R::days_mask>("recurrenceDaysMask"),
      body::omitted_when_absent<&R::ends_on>("recurrenceEndsOn"),
      body::omitted_when_absent<&R::count>("recurrenceCount"),
  };
  static constexpr BodyTable table{"RecurrenceRule", fields};
  return table;
}

}  // namespace korvella::endpoints
