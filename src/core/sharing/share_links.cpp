#include "core/sharing/share_links.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "api/answer_readers.hpp"
#include "api/json_decoder.hpp"
#include "api/send_with_retry.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "core/sharing/failed_reads.hpp"
#include "core/sharing/rekey_batch.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/sharing/shareable_task.hpp"
#include "core/view/json_values.hpp"
#include "core/view/sharing_views.hpp"
#include "crypto/aead.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "crypto/wrapped_key.hpp"
#include "endpoints/request_path.hpp"
#include "endpoints/sharing.hpp"
#include "records/share_links.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

constexpr std::size_t k_fragment_key_bytes = 32;

// The service takes a link only for the task key's current epoch, and a reader
// of the link holds that one key. Rows still sealed at an older epoch (written
// before a member was removed) are therefore sealed again at the current one
// first; without that the link would open nothing. The service moves only the
// owner's own rows: a member's row stays where it is until its writer saves it
// again, and is answered here with the epoch it stays at. A ring that was not
// read would leave the rows where they are too, so it is an error here, not an
// empty ring.
Result<EpochCatchUp> rows_to_epoch(session::Session& session, const ShareableTask& shareable,
                                   const KeyAtEpoch& current) {
  TRY_ASSIGN(const ResourceKeyring ring, load_resource_keyring(session, session.dek, std::nullopt,
                                                               records::ResourceKind::Task, shareable.task.id));
  return prepare_epoch_catch_up(shareable.rows, ring, shareable.task.id, current.key, current.epoch);
}

Result<std::vector<RowsLeftBehind>> bring_rows_to_epoch(session::Session& session, const EpochCatchUp& catch_up) {
  TRY_ASSIGN(const std::vector<std::string> unmoved,
             send_rekey_keeping_unmoved(session, std::span<const PreparedRekey>(&catch_up.rekey, 1)));
  std::map<std::uint8_t, std::vector<std::string>> by_epoch;
  for (const auto& id : unmoved) {
    const auto from = catch_up.from_epochs.find(id);
    if (from != catch_up.from_epochs.end()) by_epoch[from->second].push_back(id);
  }
  std::vector<RowsLeftBehind> left;
  for (auto& [epoch, ids] : by_epoch) left.push_back({epoch, std::move(ids)});
  return left;
}

// The first character of a token from the service that would splice the
// link's fragment, as text: "&", "#", "=" or "%" would end the token's value
// and start another there ("&k=..." puts a key of the service's choosing
// before the real one), white space or a control character would cut the
// link where it is pasted. Nothing when the token is fit for the link.
std::optional<std::string> link_token_splicer(std::string_view token) {
  constexpr std::string_view k_splicers = "&#=%";
  while (!token.empty()) {
    const auto decoded = decode_utf8_front(token);
    if (!decoded) return std::string("a byte that is not UTF-8");
    const char32_t c = decoded->code_point;
    if (c < 0x80 && k_splicers.find(static_cast<char>(c)) != std::string_view::npos)
      return fmt::format("\"{}\"", static_cast<char>(c));
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_white_space(c))
      return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
    token.remove_prefix(decoded->length);
  }
  return std::nullopt;
}

// A token that cannot stand in the link: the link just filed is revoked, so
// nothing usable is left behind under it, and the failure says why.
std::optional<CliError> unfit_link_token(api::TokenSession& tokens,
                                         const records::ShareLinkCreated& created) {
  const std::string_view token = created.raw_token.view();
  const std::optional<std::string> splicer = link_token_splicer(token);
  if (!token.empty() && !splicer) return std::nullopt;
  std::string text = token.empty()
                         ? fmt::format("the service gave the new link {} an empty token", created.link.id)
                         : fmt::format(
                               "the service's token for the new link {} holds {}, which would splice the "
                               "link's fragment",
                               created.link.id, *splicer);
  auto revoked = endpoints::delete_share_link(tokens, created.link.id);
  text += revoked ? std::string("; the link was revoked")
                  : fmt::format("; revoking it failed: {}", revoked.error().display());
  return CliError::refused(std::move(text));
}

}  // namespace

std::string share_link_url(std::string_view origin, std::string_view token, std::string_view fragment_key) {
  return fmt::format("{}/share#t={}&k={}", origin, token, fragment_key);
}

OpOutcome share_link_preview(const ShareLinkInput& input, std::string_view note) {
  return OpOutcome::dry_run(
      "create_share_link",
      {{"expiresAt", view::text_or_null(input.expires_at)},
       {"maxViews", view::value_or_null(input.max_views)},
       {"note", note},
       {"taskId", input.task_id}});
}

std::string rows_left_behind_note(const RowsLeftBehind& rows) {
  return fmt::format(
      "link made; rows {} stay at key epoch {} and do not open through it; their writer must save them again to "
      "move them",
      fmt::join(rows.row_ids, ", "), rows.epoch);
}

Result<MadeShareLink> create_share_link(session::Session& session, const ShareLinkInput& input) {
  const std::string what = fmt::format("the link of task {}", input.task_id);
  TRY_ASSIGN(const ShareableTask shareable, before_writing(check_task_shareable(session, input.task_id), what));
  TRY_ASSIGN(std::optional<KeyAtEpoch> task_key,
             before_writing(recover_resource_key(session, session.dek, records::ResourceKind::Task, input.task_id),
                            what));
  if (!task_key) return std::unexpected(CliError::refused(std::string(k_no_task_key_for_link)));
  TRY_ASSIGN(const EpochCatchUp catch_up, before_writing(rows_to_epoch(session, shareable, *task_key), what));
  TRY_ASSIGN(std::vector<RowsLeftBehind> left_behind, bring_rows_to_epoch(session, catch_up));
  TRY_ASSIGN(const SecretBytes fragment_key, crypto::random_key());
  TRY_ASSIGN(std::string wrapped, crypto::wrap_key(task_key->key, fragment_key));
  const endpoints::CreateShareLinkRequest body{.wrapped_rk_fragment = std::move(wrapped),
                                               .key_epoch = task_key->epoch,
                                               .expires_at = input.expires_at,
                                               .max_views = input.max_views};
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::ShareLinkCreated created, endpoints::create_share_link(tokens, input.task_id, body));
  if (auto unfit = unfit_link_token(tokens, created)) return std::unexpected(std::move(*unfit));
  const SecretString fragment_text = crypto::encode_base64_url_secret(fragment_key);
  const std::string url = share_link_url(input.origin, created.raw_token.view(), fragment_text.view());
  OpOutcome made = OpOutcome::applied({
      {"created", true},
      {"expiresAt", view::text_or_null(created.link.expires_at)},
      {"fragmentKey", fragment_text.view()},
      {"keyEpoch", task_key->epoch},
      {"linkId", created.link.id},
      {"maxViews", view::value_or_null(created.link.max_views)},
      {"resourceId", created.link.resource_id},
      {"token", created.raw_token.view()},
      {"url", url},
  });
  return MadeShareLink{std::move(made), std::move(left_behind)};
}

OpOutcome revoke_share_link_preview(std::string_view link_id, std::optional<std::string_view> note) {
  nlohmann::json preview{{"linkId", link_id}};
  if (note) preview["note"] = *note;
  return OpOutcome::dry_run("revoke_share_link", std::move(preview));
}

Result<OpOutcome> revoke_share_link(session::Session& session, std::string_view link_id) {
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_share_link(tokens, link_id));
  return OpOutcome::applied({{"linkId", link_id}, {"revoked", true}});
}

Result<SecretBytes> parse_fragment_key(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty())
    return std::unexpected(CliError::config("pipe the link's fragment key (the URL `#k=` value) on stdin"));
  auto key = crypto::decode_base64_url_secret(trimmed);
  if (!key)
    return std::unexpected(CliError::config(
        fmt::format("the fragment key is not valid URL-safe base64: {}", key.error().message())));
  if (key->size() != k_fragment_key_bytes) return std::unexpected(CliError(crypto::key_size_error()));
  return std::move(*key);
}

Result<std::optional<nlohmann::json>> read_public_share(const api::ApiClient& client, std::string_view token,
                                                        ByteView fragment_key) {
  const std::string_view values[] = {token};
  TRY_ASSIGN(const std::string path, endpoints::fill_path("/api/share/{}", values));
  // Anonymous: a link is read without any account, so no token goes with it.
  TRY_ASSIGN(api::Answer answer, api::send_with_retry(client.request("GET", path)));
  if (answer.status() == 404) return std::optional<nlohmann::json>();
  TRY_ASSIGN(const records::ShareLinkContent content,
             api::read_json(std::move(answer), api::json_decoder<records::ShareLinkContent>()));
  auto decoded = crypto::decode_base64(content.wrapped_rk_fragment);
  if (!decoded)
    return std::unexpected(CliError::config(
        fmt::format("the wrapped fragment is not valid base64: {}", decoded.error().message())));
  TRY_ASSIGN(const crypto::SplitWrappedKey wrapped, crypto::split_wrapped_key(*decoded));
  TRY_ASSIGN(const SecretBytes resource_key, crypto::open_split_wrapped_key(wrapped, fragment_key));
  return std::optional<nlohmann::json>(view::task_title_rows(content.rows, resource_key));
}

}  // namespace korvella::core::sharing
