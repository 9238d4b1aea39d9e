#include "core/sharing/own_sharing_identity.hpp"

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "core/trust/own_identities.hpp"
#include "core/trust/trust_files.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

namespace {

std::string made_new_line(std::string_view fingerprint) {
  return fmt::format(
      "korvella: made and published a new sharing identity (fingerprint {}); people who pinned the old one "
      "will refuse shares with this account until they remove its line from their {}, which their refusal "
      "names",
      fingerprint, trust::k_peer_keys_file.name);
}

std::optional<endpoints::LoginKeyProblem> published_with(session::Session& session,
                                                         trust::OwnIdentityMemory& memory) {
  session::TokenSessionOf tokens(session);
  return endpoints::publish_sharing_key_at_login(tokens, session.dek, session.key_material, memory);
}

}  // namespace

Result<endpoints::SharingSigner> ensure_own_sharing_identity(session::Session& session) {
  session::TokenSessionOf tokens(session);
  trust::OwnIdentityMemory memory(session);
  TRY_ASSIGN(endpoints::SharingSigner signer,
             endpoints::ensure_sharing_identity(tokens, session.dek, session.key_material, memory));
  if (signer.made_new) print_diagnostic(made_new_line(*signer.made_new));
  return signer;
}

Result<std::optional<std::string>> publish_own_sharing_key_at_login(session::Session& session) {
  trust::OwnIdentityMemory memory(session);
  auto problem = published_with(session, memory);
  if (!problem) return std::nullopt;
  if (problem->kind == endpoints::LoginKeyProblem::Kind::refused && memory.refused_elsewhere())
    return std::unexpected(std::move(problem->cause));
  return sharing_key_line(*problem);
}

std::optional<std::string> publish_own_sharing_key(session::Session& session) {
  trust::OwnIdentityMemory memory(session);
  const auto problem = published_with(session, memory);
  if (!problem) return std::nullopt;
  return sharing_key_line(*problem);
}

std::string sharing_key_line(const endpoints::LoginKeyProblem& problem) {
  using Kind = endpoints::LoginKeyProblem::Kind;
  const std::string cause = problem.cause.display();
  switch (problem.kind) {
    case Kind::not_published:
      break;
    case Kind::perhaps_published:
      return fmt::format(
          "korvella: this account's sharing key may not have been published ({}); if not, others cannot "
          "share "
          "with it until a later login or share publishes it",
          cause);
    case Kind::refused:
      return "korvella: " + cause;
    case Kind::made_new:
      return made_new_line(problem.fingerprint);
  }
  return fmt::format(
      "korvella: could not publish this account's sharing key ({}); others cannot share with it until a "
      "later "
      "login or share publishes it",
      cause);
}

}  // namespace korvella::core::sharing
