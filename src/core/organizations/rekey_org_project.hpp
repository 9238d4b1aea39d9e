#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/organizations/late_grants.hpp"
#include "core/sharing/key_recipients.hpp"
#include "core/sharing/left_out_member.hpp"
#include "crypto/resource_keyring.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "records/labels.hpp"
#include "session/session.hpp"

// A fresh key for one organization project, for the people who keep access:
// after a member leaves and after the organization key itself is replaced.
namespace korvella::core::org_offboarding {

struct ProjectRekeyOutcome {
  std::string project_id;
  bool rekeyed = false;                        // advanced to a new epoch
  std::optional<std::int32_t> epoch_advanced;  // the new epoch when rekeyed, or when its advance went unanswered
  bool gate_resealed = false;                  // every epoch sealed again to the organization key
  // The e-mails the new key was sealed to, once the advance is sent (also
  // when its answer never came).
  std::vector<std::string> resealed_to;
  // The advance was sent and its answer never came (cut, lost, timed out):
  // the project may be at `epoch_advanced` or still at the epoch before.
  bool advance_unanswered = false;
  // What stopped the re-key once the advance was sent: the unanswered advance,
  // or the re-gate after an answered one. A re-run finishes either.
  std::optional<std::string> error;
  // The project is another account's: only its owner advances its key, and
  // this account sealed nothing.
  bool other_owner = false;
  // The service refused the advance, yet the project's owner copies show it
  // at the new epoch with the key minted here: the refusal landed part way,
  // and members who keep access may lack that epoch. `error` says so; the
  // project is to be advanced once more, past it.
  bool refused_but_advanced = false;
  // Shares given while an earlier advance of this run was on its way, which
  // it did not reach: this outcome's advance reached them, and they lack the
  // epoch each names.
  std::vector<organizations::LateGrant> late_grants = {};
  // Those `resealed_to` names, with the fingerprint of the key sealed to and
  // whether this machine saw it first, in the same order.
  std::vector<sharing::KeyRecipient> sealed_to_keys = {};
  // The epoch the project's ring stood at when the re-key was planned; none
  // when it did not get that far.
  std::optional<std::int32_t> from_epoch = std::nullopt;
  // Live grants naming a member left out on purpose (under another id, or by
  // an address that looks up to their key): sealed nothing, and named.
  std::vector<sharing::WithheldGrant> withheld = {};
};

// Told the epoch an advance goes to and the e-mails it seals to, once all is
// sealed and before anything is written; its failure stops the re-key there.
using BeforeAdvance = std::function<Result<void>(std::int32_t epoch, std::span<const std::string> emails)>;

// Mints the next epoch's key, seals it to every remaining member (e-mails as
// the member grants name them), carries the organization-label projections
// over, stages the organization's door to the new epoch, advances the project
// and re-seals every epoch's key to the first organization key of the
// session. All lookups and sealing come before the first write, and a member
// without a published key refuses the whole project: an epoch is never
// advanced for only some of the people who keep access. A project this
// account holds no key of, or does not own (only the owner advances a
// project's key), is `rekeyed` false, not an error; a key ring that
// could not be read is an error, before anything is written. Once the advance
// is sent, a failure is told in the outcome (`error`), since what the service
// then holds is no longer what it held before; so is a refused advance that
// moved the project all the same (`refused_but_advanced`).
[[nodiscard]] Result<ProjectRekeyOutcome> rekey_org_project(session::Session& session, ByteView dek,
                                                            std::string_view org_id,
                                                            std::string_view project_id,
                                                            std::span<const std::string> remaining_emails,
                                                            const BeforeAdvance& before_advance = {});

}  // namespace korvella::core::org_offboarding
