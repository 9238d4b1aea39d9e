/*
 * Turns an address into a published key plus the result of checking it against the trust state.
 * look_up_person leaves the commit to its caller, while lookup_pinned_sharing_key makes its own
 * trust state and commits it.
 */
#include "core/sharing/person_lookup.hpp"

#include "base/try.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

Result<std::optional<LookedUpPerson>> look_up_person(session::Session& session, trust::TrustState& trust,
                                                     std::string_view email, std::string_view label) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(std::optional<records::PublicKey> published, endpoints::lookup_sharing_key(tokens, email));
  if (!published) return std::optional<LookedUpPerson>();
  TRY_ASSIGN(trust::TrustedPerson trusted, trust::check_person(trust, email, *published, label));
  // The key is moved out only here, after check_person has read it.
  return std::optional(LookedUpPerson{std::move(*published), std::move(trusted)});
}

Result<std::optional<LookedUpPerson>> lookup_pinned_sharing_key(session::Session& session,
                                                                std::string_view email,
                                                                std::string_view label) {
  trust::TrustState trust(session);
  TRY_ASSIGN(auto person, look_up_person(session, trust, email, label));
  // A failed commit returns its error instead of the person, so no key is handed out without its
  // pin written.
  TRY(trust.commit());
  return person;
}

}  // namespace korvella::core::sharing
