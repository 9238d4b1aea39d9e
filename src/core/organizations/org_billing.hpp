#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// An organization's plan and its paid subscription. Nothing here is sealed;
// who may see or change what is the service's decision, and the payment
// addresses are printed, never opened.
namespace korvella::core::organizations {

inline constexpr std::string_view k_checkout_note = "open this link in a browser to complete the subscription";
inline constexpr std::string_view k_portal_note = "open this link in a browser to manage billing";

// All thirteen members of the plan, an absent one as null.
[[nodiscard]] Result<nlohmann::json> get_org_plan(session::Session& session, std::string_view org_id,
                                                  bool refresh);

// A negative count is refused before anything else, a dry run included.
[[nodiscard]] Result<OpOutcome> change_org_seats(session::Session& session, std::string_view org_id,
                                                 std::int32_t seats, bool apply);
[[nodiscard]] Result<OpOutcome> create_org_billing_checkout(session::Session& session, std::string_view org_id,
                                                            std::optional<std::int32_t> seats, bool apply);
[[nodiscard]] Result<OpOutcome> create_org_billing_portal(session::Session& session, std::string_view org_id,
                                                          bool apply);
[[nodiscard]] Result<OpOutcome> downgrade_org_billing(session::Session& session, std::string_view org_id,
                                                      bool apply);
[[nodiscard]] Result<OpOutcome> resume_org_billing(session::Session& session, std::string_view org_id,
                                                   std::optional<std::int32_t> seats, bool apply);

}  // namespace korvella::core::organizations
