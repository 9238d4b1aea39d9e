/*
 * Makes sure the account has a published sharing identity and puts into words what happened on the
 * way. Each entry point builds this machine's memory of the identity from the session and hands it
 * to the provisioning, which calls back into it. One variant wraps that memory to record how far
 * the sending got, so a command that stops can say what already went out. The login variants turn
 * a problem into a single line of text, and one of them can make it an error.
 */
#include "core/sharing/own_sharing_identity.hpp"

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "core/sharing/failed_reads.hpp"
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

// This machine's memory of the identity, watched for what the provisioning
// sends: a new identity is stored right after it may be made, and keys are
// published right after `publishing`.
class WatchedIdentityMemory final : public endpoints::IdentityMemory {
 public:
  // Only the address is kept, so the wrapped memory has to outlive this object.
  explicit WatchedIdentityMemory(endpoints::IdentityMemory& inner) : m_inner(&inner) {}

  Result<void> may_make_identity() override {
    // The flag follows the inner answer: when that memory refuses, no identity is made and nothing
    // may be reported as sent.
    TRY(m_inner->may_make_identity());
    m_making = true;
    return {};
  }
  Result<void> saw_identity(const crypto::SharingPublicKeys& keys) override {
    // Set before the inner call, because the store has happened even if that memory then refuses
    // the keys. For an identity that was not made here the flag stays false.
    if (m_making) m_stored = true;  // the new identity's store was answered
    return m_inner->saw_identity(keys);
  }
  Result<void> publishing(const crypto::SharingPublicKeys& keys) override {
    // A refusal here means the keys are not sent, so the flag is set only after the inner memory
    // agrees.
    TRY(m_inner->publishing(keys));
    m_publishing = true;
    return {};
  }
  Result<bool> published_here(const crypto::SharingPublicKeys& keys) override {
    return m_inner->published_here(keys);
  }
  void named_user(std::string_view user_id) override { m_inner->named_user(user_id); }

  // What went out, once the provisioning ended (`done`: it ended well).
  std::optional<std::string> sent(bool done) const {
    // The furthest step reached picks the wording. If an identity was made and stored but the
    // inner memory refused its publishing, the answer is "storing a new sharing identity of this
    // account", whatever `done` says.
    if (m_making) {
      if (!m_stored) return "sending a new sharing identity of this account to be stored";
      if (!m_publishing) return "storing a new sharing identity of this account";
      return done ? "storing and publishing a new sharing identity of this account"
                  : "storing a new sharing identity of this account and sending it to be published";
    }
    // An identity that already existed and was not sent again leaves nothing to report.
    if (!m_publishing) return std::nullopt;
    return done ? "publishing this account's sharing identity"
                : "sending this account's sharing identity to be published";
  }

 private:
  endpoints::IdentityMemory* m_inner;
  bool m_making = false;
  bool m_stored = false;
  bool m_publishing = false;
};

std::optional<endpoints::LoginKeyProblem> published_with(session::Session& session,
                                                         trust::OwnIdentityMemory& memory) {
  session::TokenSessionOf tokens(session);
  return endpoints::publish_sharing_key_at_login(tokens, session.dek, session.key_material, memory);
}

Result<endpoints::SharingSigner> ensure_identity(session::Session& session,
                                                 endpoints::IdentityMemory& memory) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(endpoints::SharingSigner signer,
             endpoints::ensure_sharing_identity(tokens, session.dek, session.key_material, memory));
  // The new fingerprint is present only when people have to be told. It is printed here, so both
  // public variants say it.
  if (signer.made_new) print_diagnostic(made_new_line(*signer.made_new));
  return signer;
}

}  // namespace

Result<endpoints::SharingSigner> ensure_own_sharing_identity(session::Session& session) {
  trust::OwnIdentityMemory memory(session);
  return ensure_identity(session, memory);
}

Result<endpoints::SharingSigner> ensure_own_sharing_identity(session::Session& session,
                                                             StopBeforeWriting& stop) {
  trust::OwnIdentityMemory own(session);
  WatchedIdentityMemory memory(own);
  // The result is not unwrapped at once, because what was sent must be recorded on failure as well
  // as on success.
  auto signer = ensure_identity(session, memory);
  // Must come before the error is worded, since `stop` is what the wording is given.
  stop.sent_first = memory.sent(signer.has_value());
  if (!signer) return std::unexpected(stopped_before_writing(stop, std::move(signer).error()));
  return signer;
}

Result<std::optional<std::string>> publish_own_sharing_key_at_login(session::Session& session) {
  trust::OwnIdentityMemory memory(session);
  auto problem = published_with(session, memory);
  if (!problem) return std::nullopt;
  // Both conditions are needed: a refusal for another reason, like the remaining kinds of problem,
  // still comes back as a line and lets the login go on.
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
      // Leaves the switch for the text after it, which also gives the function a return on every
      // path.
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
