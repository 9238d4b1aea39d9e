#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/trust/pending_advances.hpp"
#include "core/trust/trust_state.hpp"
#include "records/sharing.hpp"
#include "session/session.hpp"

// The member a removal or a revocation cuts off, by every name a grant can
// carry: the account (or agent) id, the address in the form this machine pins
// it, and the sealing keys pinned for them. The service lists the grants and
// answers every lookup, so a grant of theirs may come under another id, or
// under another address that looks up to their key; whichever name it
// carries, the new key goes nowhere near it.
namespace korvella::core::sharing {

struct LeftOutMember {
  std::string member_type = "user";           // "user" or "agent"
  std::string user_id;                        // the account's or the agent's id
  std::vector<std::string> emails;            // in their pinned form
  std::vector<std::string> key_fingerprints;  // of the sealing keys pinned for them
};

// Their names as this machine knows them: `emails` (those their grants carry)
// and every address and sealing key pinned at the account, or pinned under one
// of those addresses.
[[nodiscard]] Result<LeftOutMember> left_out_member(trust::TrustState& trust, std::string_view member_type,
                                                    std::string_view user_id,
                                                    std::span<const std::string> emails = {});

// The grant is theirs: it names their id, as a member of their kind.
bool held_by(const LeftOutMember& member, const records::ShareGrant& grant);
// It names them by an address of theirs (pinned form), under any id.
bool names_address(const LeftOutMember& member, std::string_view email);
// The key an address looked up to is one pinned for them.
bool is_their_key(const LeftOutMember& member, std::string_view fingerprint);

// Of `members`, the one `grant` names by an address of theirs under another
// id; none when it names nobody so, or is one's own grant.
const LeftOutMember* named_by_other_id(std::span<const LeftOutMember> members,
                                       const records::ShareGrant& grant);
// Of `members`, the one whose own grant this is.
const LeftOutMember* holder_of(std::span<const LeftOutMember> members, const records::ShareGrant& grant);

// A live grant that names a left-out member under another id, or whose
// address looks up to their key: nothing is sealed to it, and the command
// names it with the way out, since its holder reads on through it.
struct WithheldGrant {
  enum class By { address, key };
  std::string grant_id;
  std::string resource_kind;  // "project" or "task"
  std::string resource_id;
  std::string email;          // the address it carries (empty for an agent's)
  std::string grant_user_id;  // the id it names
  std::string member;         // whom it names: their id
  By by = By::address;
  // Given while the command ran: no account made again explains it, and
  // nothing but its revocation is its way out.
  bool late = false;
};

WithheldGrant withheld_grant(const records::ShareGrant& grant, const LeftOutMember& member,
                             WithheldGrant::By by);

// The way out of one: its revocation; for one found from the start under
// their address and another id (the honest reading: an account made again),
// also the share made again once the new key is pinned.
std::string withheld_grant_way_out(const WithheldGrant& grant);

// [{"grantId", "email", "memberUserId", "names", "by", "wayOut"}, with "late"
// where it applies].
nlohmann::json withheld_grants_view(std::span<const WithheldGrant> grants);

// One sentence per grant: what it names, that nothing was sealed to it, and
// its way out.
std::string withheld_grants_text(std::span<const WithheldGrant> grants);

// The members a revocation's advance leaves out: the revoked grant's member
// and those of grants revoked while it waited (the note's), by every name.
[[nodiscard]] Result<std::vector<LeftOutMember>> revoked_members(
    trust::TrustState& trust, const std::optional<trust::ExcludedMember>& excluded,
    std::span<const trust::ExcludedMember> also = {});

// The live grants of the resource among `grants` that name one of
// `left_out` under another id, or whose address looks up to a key pinned for
// them (looked up, never pinned); in listing order. A failed lookup is the
// error: an address that might be theirs is not sealed to unchecked.
[[nodiscard]] Result<std::vector<WithheldGrant>> withheld_among(session::Session& session,
                                                                std::span<const records::ShareGrant> grants,
                                                                std::string_view resource_id,
                                                                std::string_view resource_kind,
                                                                std::span<const LeftOutMember> left_out);

bool is_withheld(std::span<const WithheldGrant> withheld, std::string_view grant_id);

// A revocation of grant `grant_id` that met withheld grants: `what_happened`
// (the advance made, or why it was not), then each of them with its way out,
// then that the same revocation finishes once none is listed.
CliError revocation_waits_for(std::string_view grant_id, std::span<const WithheldGrant> withheld,
                              std::string_view what_happened);

}  // namespace korvella::core::sharing
