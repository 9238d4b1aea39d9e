/*
 * Finds the grants through which a member cut off from a resource could still be reached under
 * another name, and words the report on them. A member's id, addresses and key fingerprints are
 * gathered first, from the caller's input and the local pins. `withheld_among` then tests live
 * outgoing grants against them, by address and, failing that, by the key the service publishes for
 * the address. What it returns feeds the JSON view, the sentence form and the error, which share
 * one wording of the way out.
 */
#include "core/sharing/left_out_member.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/peer_pins.hpp"
#include "core/trust/public_key_text.hpp"
#include "crypto/key_fingerprint.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

void add_once(std::vector<std::string>& list, std::string value) {
  if (!value.empty() && std::ranges::find(list, value) == list.end()) list.push_back(std::move(value));
}

// An absent or empty key leaves no fingerprint, so it can never match one looked up later.
void add_key(LeftOutMember& member, const std::optional<Bytes>& key) {
  if (key && !key->empty()) add_once(member.key_fingerprints, crypto::key_fingerprint(*key));
}

std::string_view by_word(WithheldGrant::By by) { return by == WithheldGrant::By::key ? "key" : "address"; }

}  // namespace

Result<LeftOutMember> left_out_member(trust::TrustState& trust, std::string_view member_type,
                                      std::string_view user_id, std::span<const std::string> emails) {
  LeftOutMember member{std::string(member_type), std::string(user_id), {}, {}};
  // The addresses are put in pinned form before they are stored, since `add_once` and the later
  // searches match text exactly.
  for (const auto& email : emails) add_once(member.emails, trust::pinned_email_of(email));
  // Without kept trust no pins are read, and the member is known by id and the given addresses
  // alone: no fingerprint, hence no match by key.
  if (!trust.keeps_trust()) return member;
  TRY_ASSIGN(const trust::PeerPins* pins, trust.pins());
  // An agent gets its key from its own pin only; the address pins below are compared with account
  // ids.
  if (member_type == "agent") {
    if (const auto* agent = pins->agent(user_id)) add_key(member, agent->sealing);
    return member;
  }
  if (const auto* account = pins->account(user_id)) add_key(member, account->sealing);
  // Every address pinned at the account is theirs, and so is every key pinned
  // under one of their addresses, whichever account it was pinned at.
  for (const auto& pin : pins->emails)
    if (pin.account_id == user_id) add_once(member.emails, pin.email);
  // Runs after the list of addresses is complete. Say address b is given, and the pins hold a at
  // this account with key K1 and b at another account with key K2: the loop above adds a, and this
  // one adds both K1 and K2.
  for (const auto& pin : pins->emails)
    if (std::ranges::find(member.emails, pin.email) != member.emails.end()) add_key(member, pin.sealing);
  return member;
}

bool held_by(const LeftOutMember& member, const records::ShareGrant& grant) {
  // An empty id holds nothing, and a grant without a member id never equals one. The kind must
  // agree too, so an agent's grant is not taken for a user's with the same id.
  return !member.user_id.empty() && grant.member_user_id == member.user_id &&
         grant.member_type == member.member_type;
}

bool names_address(const LeftOutMember& member, std::string_view email) {
  return std::ranges::find(member.emails, trust::pinned_email_of(email)) != member.emails.end();
}

bool is_their_key(const LeftOutMember& member, std::string_view fingerprint) {
  return std::ranges::find(member.key_fingerprints, fingerprint) != member.key_fingerprints.end();
}

const LeftOutMember* holder_of(std::span<const LeftOutMember> members, const records::ShareGrant& grant) {
  const auto found = std::ranges::find_if(members, [&](const LeftOutMember& m) { return held_by(m, grant); });
  return found == members.end() ? nullptr : &*found;
}

const LeftOutMember* named_by_other_id(std::span<const LeftOutMember> members,
                                       const records::ShareGrant& grant) {
  // Own grants are ruled out first: one held by any of the members gives nothing, even when its
  // address belongs to another of them.
  if (holder_of(members, grant) != nullptr) return nullptr;
  if (!grant.member_email) return nullptr;
  const auto found = std::ranges::find_if(
      members, [&](const LeftOutMember& m) { return names_address(m, *grant.member_email); });
  return found == members.end() ? nullptr : &*found;
}

WithheldGrant withheld_grant(const records::ShareGrant& grant, const LeftOutMember& member,
                             WithheldGrant::By by) {
  return {grant.id,
          grant.resource_kind,
          grant.resource_id,
          grant.member_email.value_or(""),
          grant.member_user_id.value_or(""),
          member.user_id,
          by};
}

std::string withheld_grant_way_out(const WithheldGrant& grant) {
  const std::string revoke = fmt::format("`korvella share revoke {}`", grant.grant_id);
  // The advice to share again needs an address to name and fits only a match by address from the
  // start; a key match or a late grant gets the revocation alone.
  if (grant.email.empty() || grant.by == WithheldGrant::By::key || grant.late)
    return fmt::format("{} ends it", revoke);
  return fmt::format(
      "{} ends it; should {} be an account made again under a new user id, revoke it and share again once "
      "its "
      "new key is pinned",
      revoke, grant.email);
}

nlohmann::json withheld_grants_view(std::span<const WithheldGrant> grants) {
  // Made an array up front, as a default JSON value would print as null when there are no grants.
  nlohmann::json view = nlohmann::json::array();
  for (const auto& grant : grants) {
    view.push_back({{"grantId", grant.grant_id},
                    {"email", grant.email.empty() ? nlohmann::json(nullptr) : nlohmann::json(grant.email)},
                    {"memberUserId", grant.grant_user_id},
                    {"names", grant.member},
                    {"by", by_word(grant.by)},
                    {"wayOut", withheld_grant_way_out(grant)}});
    // Written only when true, so readers must take its absence as false.
    if (grant.late) view.back()["late"] = true;
  }
  return view;
}

std::string withheld_grants_text(std::span<const WithheldGrant> grants) {
  std::vector<std::string> named;
  for (const auto& grant : grants) {
    const std::string holder = grant.email.empty()
                                   ? fmt::format("user {}", grant.grant_user_id)
                                   : fmt::format("{} (user {})", grant.email, grant.grant_user_id);
    const std::string how = grant.by == WithheldGrant::By::key
                                ? fmt::format("whose address looks up to the key pinned for {}", grant.member)
                                : fmt::format("which names {} by their address", grant.member);
    named.push_back(
        fmt::format("grant {} of {} {} for {}, {}, {}is live: nothing was sealed to it, and its holder reads "
                    "on through it "
                    "until it ends; {}",
                    grant.grant_id, grant.resource_kind, grant.resource_id, holder, how,
                    grant.late ? "given while this command ran, " : "", withheld_grant_way_out(grant)));
  }
  return fmt::format("{}", fmt::join(named, "; "));
}

Result<std::vector<LeftOutMember>> revoked_members(trust::TrustState& trust,
                                                   const std::optional<trust::ExcludedMember>& excluded,
                                                   std::span<const trust::ExcludedMember> also) {
  std::vector<LeftOutMember> members;
  const auto add = [&](const trust::ExcludedMember& member) -> Result<void> {
    std::vector<std::string> emails;
    if (member.member_email) emails.push_back(*member.member_email);
    TRY_ASSIGN(auto left_out, left_out_member(trust, member.member_type, member.member_user_id, emails));
    members.push_back(std::move(left_out));
    return {};
  };
  // The revoked grant's member goes first, which decides whom a grant matching several members is
  // attributed to, as the searches take the first hit.
  if (excluded) TRY(add(*excluded));
  for (const auto& member : also) TRY(add(member));
  return members;
}

Result<std::vector<WithheldGrant>> withheld_among(session::Session& session,
                                                  std::span<const records::ShareGrant> grants,
                                                  std::string_view resource_id,
                                                  std::string_view resource_kind,
                                                  std::span<const LeftOutMember> left_out) {
  std::vector<WithheldGrant> withheld;
  if (left_out.empty()) return withheld;
  // With no pinned key to compare, a lookup could match nothing, so the requests are saved.
  const bool any_key =
      std::ranges::any_of(left_out, [](const LeftOutMember& m) { return !m.key_fingerprints.empty(); });
  session::TokenSessionOf tokens(session);
  for (const auto& grant : grants) {
    // Accepted and pending grants both count as live, in any letter case; other states, incoming
    // grants and the members' own grants are skipped.
    const std::string status = ascii_lowercase(grant.status);
    if (grant.resource_id != resource_id || grant.resource_kind != resource_kind ||
        ascii_lowercase(grant.direction) != "outgoing" || (status != "accepted" && status != "pending") ||
        holder_of(left_out, grant) != nullptr)
      continue;
    // The address is tried first as it needs no request; moving on after a match keeps the grant
    // from being listed twice.
    if (const auto* named = named_by_other_id(left_out, grant)) {
      withheld.push_back(withheld_grant(grant, *named, WithheldGrant::By::address));
      continue;
    }
    if (!any_key || !grant.member_email) continue;
    // One request for each grant still undecided. A failure ends the whole call instead of letting
    // the grant through unmatched.
    TRY_ASSIGN(const auto published, endpoints::lookup_sharing_key(tokens, *grant.member_email));
    if (!published) continue;
    const auto key = trust::decode_public_key(published->x25519_public_key);
    if (!key) continue;
    const std::string fingerprint = crypto::key_fingerprint(*key);
    const auto owner =
        std::ranges::find_if(left_out, [&](const LeftOutMember& m) { return is_their_key(m, fingerprint); });
    if (owner != left_out.end()) withheld.push_back(withheld_grant(grant, *owner, WithheldGrant::By::key));
  }
  return withheld;
}

bool is_withheld(std::span<const WithheldGrant> withheld, std::string_view grant_id) {
  return std::ranges::find(withheld, grant_id, &WithheldGrant::grant_id) != withheld.end();
}

CliError revocation_waits_for(std::string_view grant_id, std::span<const WithheldGrant> withheld,
                              std::string_view what_happened) {
  return CliError::refused(fmt::format(
      "{}; {}; once no such grant is listed, `korvella share revoke {}` again finishes the revocation",
      what_happened, withheld_grants_text(withheld), grant_id));
}

}  // namespace korvella::core::sharing
