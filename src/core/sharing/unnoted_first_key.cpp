/*
 * Replaces served but unnoted keys with a fresh key one epoch later, in two stages. Each
 * key_of_its_own overload reads and checks, then builds the key and its advance request without
 * sending it; send_key_of_its_own later sends that request and notes the key. Both overloads run
 * through unnoted_served_ring and made_after, and differ mainly in how they test the content.
 * Along that path an empty optional means that no new key is needed, while an error stops the
 * share.
 */
#include "core/sharing/unnoted_first_key.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "core/sharing/key_doors.hpp"
#include "core/sharing/task_subtree.hpp"
#include "core/trust/key_trust.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_state.hpp"
#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/random.hpp"
#include "crypto/wrapped_key.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

using records::ResourceKind;

std::string kind_word_of(ResourceKind kind) { return ascii_lowercase(records::resource_kind_text(kind)); }

// Whether this machine holds any note of a key of the resource: a line of
// the key ledger, or a key of its own first share still pending.
Result<bool> noted_here(trust::TrustState& trust, ResourceKind kind, std::string_view resource_id) {
  // Ledger lines and pending keys are matched by the lowercase kind word, so the lookup has to use
  // the same spelling. The pending keys are read only when the ledger has no line for the
  // resource.
  const std::string kind_word = kind_word_of(kind);
  TRY_ASSIGN(const trust::KeyLedger* ledger, trust.ledger());
  if (!ledger->of(kind_word, resource_id).empty()) return true;
  TRY_ASSIGN(const auto* pending, trust.pending_keys());
  return std::ranges::any_of(*pending, [&](const trust::PendingKey& key) {
    return key.kind == kind_word && key.resource_id == resource_id;
  });
}

// Every owner's copy the service serves for the resource (`read`, when a
// batched read already gave them), opened under the data key; nothing of it
// is noted.
Result<ResourceKeyring> served_owner_ring(session::Session& session, ResourceKind kind,
                                          std::string_view resource_id, const OwnerCopies* read) {
  records::ResourceKeyEpochs answer;
  // Copies from a batched read stand in for the request, and the loop below treats them the same
  // way.
  if (read != nullptr) {
    answer.epochs = *read;
  } else {
    session::TokenSessionOf tokens(session);
    TRY_ASSIGN(answer,
               endpoints::list_resource_key_epochs(tokens, resource_id, records::resource_kind_text(kind)));
  }
  ResourceKeyring ring;
  for (const auto& record : answer.epochs) {
    const auto epoch = key_epoch_of(record.key_epoch);
    // A record whose epoch does not convert, or whose copy does not open under the data key, is
    // passed over without an error. The ring can therefore come back empty although the service
    // listed copies.
    if (!epoch) continue;
    if (auto key = open_owner_key(record.wrapped_rk_dek, session.dek))
      insert_key(ring, *epoch, std::move(*key));
  }
  return ring;
}

// Whether the resource's own content opens under the served ring (at the
// epoch its blob names), and under the data key.
struct ContentOpens {
  bool under_ring = false;
  bool under_data_key = false;
};
using OpensUnder = std::function<ContentOpens(const ResourceKeyring&)>;

// The served keys, where this machine noted none of the resource and its
// content is still under the data key alone, once they passed the checks
// every owner's ring meets; none otherwise.
Result<std::optional<ResourceKeyring>> unnoted_served_ring(session::Session& session, ResourceKind kind,
                                                           std::string_view resource_id,
                                                           const OpensUnder& opens,
                                                           const OwnerCopies* read = nullptr) {
  trust::TrustState trust(session);
  // Where no trust is kept, a missing note tells nothing, so the share goes on as usual.
  if (!trust.keeps_trust()) return std::optional<ResourceKeyring>();
  TRY_ASSIGN(const bool noted, noted_here(trust, kind, resource_id));
  // Settled before the served copies are fetched, so a resource already noted costs no request
  // here.
  if (noted) return std::optional<ResourceKeyring>();
  TRY_ASSIGN(ResourceKeyring ring, served_owner_ring(session, kind, resource_id, read));
  if (ring.empty()) return std::optional<ResourceKeyring>();
  const ContentOpens content = opens(ring);
  // Only content that opens under the data key and under no served key goes further. If a served
  // key opens it, the move to that key is already done; if neither opens it, this is not a first
  // share from the data key.
  if (content.under_ring || !content.under_data_key) return std::optional<ResourceKeyring>();
  // The served keys are checked but not noted, since nothing will be sealed under them. A failed
  // check is returned as an error and not as an empty result, which would let the share go on
  // under those keys.
  TRY(trust::check_resource_keys(trust, kind, resource_id, ring, trust::KeyDoor::owner, {},
                                 trust::NoteKeys::no));
  return std::optional(std::move(ring));
}

// Needs a ring with at least one key, which unnoted_served_ring ensures by returning none for an
// empty one. The last entry holds the highest epoch: served epochs 1 and 3 give a new key at epoch
// 4.
Result<KeyOfItsOwn> next_key_after(const ResourceKeyring& served, ResourceKind kind, ByteView dek) {
  const std::uint8_t newest = served.rbegin()->first;
  // The epoch is a single byte, so adding one to 255 would wrap round to 0.
  if (newest == 255)
    return std::unexpected(
        CliError::refused("this resource's key epoch is at its maximum; rotate it from the web"));
  KeyOfItsOwn made;
  made.key.epoch = static_cast<std::uint8_t>(newest + 1);
  TRY_ASSIGN(made.key.key, crypto::random_key());
  made.advance.resource_kind = kind_word_of(kind);
  // The request carries the new key only as wrapped under the data key; the plain key stays in
  // `made` for the caller to seal with.
  TRY_ASSIGN(made.advance.owner_wrapped_rk_dek, crypto::wrap_key(made.key.key, dek));
  made.advance.key_epoch = made.key.epoch;
  return made;
}

// Takes the whole Result so that both overloads can hand over their answer directly: an error is
// passed on, none stays none, and a ring leads to a new key.
Result<std::optional<KeyOfItsOwn>> made_after(Result<std::optional<ResourceKeyring>> served,
                                              ResourceKind kind, ByteView dek) {
  if (!served) return std::unexpected(std::move(served).error());
  if (!*served) return std::optional<KeyOfItsOwn>();
  TRY_ASSIGN(KeyOfItsOwn made, next_key_after(**served, kind, dek));
  return std::optional(std::move(made));
}

}  // namespace

Result<std::optional<KeyOfItsOwn>> key_of_its_own(session::Session& session, const records::Task& task,
                                                  const OwnerCopies* read) {
  // Both tests use the same content and bindings, a recurring series' included, so their answers
  // differ only by the key.
  const auto opens = [&](const ResourceKeyring& ring) {
    return ContentOpens{
        open_task_for_rekey(ring, task.encrypted_content, task.id, task.recurrence_series_id).has_value(),
        open_task_for_rekey(session.dek, task.encrypted_content, task.id, task.recurrence_series_id)
            .has_value()};
  };
  return made_after(unnoted_served_ring(session, ResourceKind::Task, task.id, opens, read),
                    ResourceKind::Task, session.dek);
}

Result<std::optional<KeyOfItsOwn>> key_of_its_own(session::Session& session,
                                                  const records::Project& project) {
  // A project of an organisation is left out before any request is made.
  if (project.org_id) return std::optional<KeyOfItsOwn>();
  const std::string binding = crypto::content_aad(crypto::kind::project, project.id);
  const auto opens = [&](const ResourceKeyring& ring) {
    return ContentOpens{
        view::read_named_content_with_keyring(ring, project.encrypted_content, binding).is_opened(),
        view::read_sealed_named_content(session.dek, project.encrypted_content, binding).is_opened()};
  };
  // No batched read is passed, so a project's copies are asked for from the service.
  return made_after(unnoted_served_ring(session, ResourceKind::Project, project.id, opens),
                    ResourceKind::Project, session.dek);
}

Result<void> send_key_of_its_own(session::Session& session, ResourceKind kind, std::string_view resource_id,
                                 const KeyOfItsOwn& made) {
  TRY(trust::require_trust_folder(session, "the key epochs it advances"));
  trust::TrustState trust(session);
  // The ledger is written before the advance goes out: if the disk refuses it, the share stops
  // while the service's epoch is still unchanged.
  TRY(trust.commit_with_ledger_written());
  session::TokenSessionOf tokens(session);
  const std::string resource = fmt::format("{} {}", kind_word_of(kind), resource_id);
  if (auto sent = endpoints::advance_resource_epoch(tokens, resource_id, made.advance); !sent) {
    const CliError& cause = sent.error();
    // The order of these tests matters. A write without an answer comes first because its outcome
    // is unknown; then a status of 500 or more, where the advance counts as not made; then
    // failures that are not the service's answer, returned unchanged. What remains is a refusal
    // such as 409, read as another device's unfinished share.
    if (cause.is_unanswered_write()) {
      return std::unexpected(CliError::refused(
          fmt::format("the share of {} stopped at the advance of its key to epoch {}, which was sent but its "
                      "answer never came ({}): it may have been made; running the same share again is safe",
                      resource, made.key.epoch, cause.display())));
    }
    if (cause.kind() == CliError::Kind::Api && cause.status() >= 500) {
      return std::unexpected(CliError::refused(fmt::format(
          "the share of {} stopped: the service did not advance its key to epoch {} ({}); running the same "
          "share again is safe",
          resource, made.key.epoch, cause.display())));
    }
    if (cause.kind() != CliError::Kind::Api) return std::unexpected(cause);
    return std::unexpected(CliError::refused(fmt::format(
        "the first share of {} was begun on another device and not finished: run the same share there (the "
        "advance of its key to epoch {} was refused: {})",
        resource, made.key.epoch, cause.display())));
  }
  // Failing to note it takes nothing back: run again, the share advances once
  // more from a key it does not know.
  if (trust::note_made_key(trust, kind, resource_id, made.key.epoch, made.key.key)) (void)trust.commit();
  return {};
}

}  // namespace korvella::core::sharing
