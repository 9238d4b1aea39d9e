/*
 * Creates, renames, deletes, merges and lists the account's own labels over a token session,
 * sealing and opening their content with the data key passed in as dek. Writes that carry content
 * seal it before the request goes out, and their result is built from the record the service
 * returns. Operations with an apply flag answer a preview before a token session is built, so a
 * preview does not tell whether the label exists or opens. A rename is a read-modify-write: list,
 * open the stored document, replace the name, seal, send.
 */
#include "core/labels/personal_labels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>

#include "core/view/json_values.hpp"
#include "core/view/personal_views.hpp"
#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/labels.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::labels {
namespace {

using ContentState = view::SealedContentState<records::NamedContent>;

// Sealing and opening must both pass the label's own id, since content sealed under one id does
// not open under another.
std::string label_binding(std::string_view id) { return crypto::content_aad(crypto::kind::label, id); }

// The stored document of a listed label, so a rename keeps its colour and
// description. A label the listing does not hold, or that has no content, has
// nothing to keep; content that is there but cannot be read is refused, since
// sealing over it would drop what it holds.
Result<std::optional<records::NamedContent>> stored_content(std::span<const records::Label> labels,
                                                            std::string_view id, ByteView dek) {
  const auto label = std::ranges::find_if(labels, [&](const auto& l) { return l.id == id; });
  // This is a success holding an empty optional, not an error: update_personal_label then starts
  // from a blank document and the service answers for the unknown id.
  if (label == labels.end()) return std::optional<records::NamedContent>();
  auto state = view::read_sealed_named_content(dek, label->encrypted_content, label_binding(id));
  switch (state.kind()) {
    case ContentState::Kind::undecryptable:
      return std::unexpected(CliError::refused(fmt::format(
          "the current content of label {} does not open on this device; refusing to rename it over a colour "
          "and description it could not read (delete it and create it again)",
          id)));
    case ContentState::Kind::needs_newer_client:
      return std::unexpected(CliError::refused(
          fmt::format("label {} was written by a newer client; update korvella, then rename it", id)));
    // Every state but the two refused above lands here, absent content included, so a state added
    // to Kind later would pass without a refusal unless it gets its own case.
    default:
      return std::move(state).take_document();
  }
}

}  // namespace

Result<OpOutcome> create_label(session::Session& session, ByteView dek, const SecretString& name,
                               const std::optional<SecretString>& color) {
  endpoints::WriteLabelRequest body;
  // The id is made on this side because the content is bound to it, so it must exist before the
  // seal below.
  body.id = crypto::new_uuid_v7();
  TRY_ASSIGN(body.encrypted_content,
             records::seal_content(records::NamedContent{.name = name, .color = color}, dek, label_binding(*body.id)));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto created, endpoints::create_label(tokens, body));
  return OpOutcome::applied(view::label_view(created, dek));
}

Result<OpOutcome> update_personal_label(session::Session& session, ByteView dek, std::string_view label_id,
                                        const SecretString& name, bool apply) {
  if (!apply) {
    return OpOutcome::dry_run("update_label", {{"id", label_id}, {"proposed", {{"name", view::secret_text(name)}}}});
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto labels, endpoints::list_labels(tokens));
  TRY_ASSIGN(auto stored, stored_content(labels, label_id, dek));
  records::NamedContent content = stored ? std::move(*stored) : records::NamedContent{};
  // Only the name changes; the other fields go back as they were read. A stored {name "a", color
  // "red"} renamed to "b" is sealed as {name "b", color "red"}.
  content.name = name;
  // Unlike in create_label, body.id stays unset: label_id in the call names the label.
  endpoints::WriteLabelRequest body;
  TRY_ASSIGN(body.encrypted_content, records::seal_content(content, dek, label_binding(label_id)));
  TRY_ASSIGN(const auto updated, endpoints::update_label(tokens, label_id, body));
  return OpOutcome::applied(view::label_view(updated, dek));
}

Result<OpOutcome> delete_personal_label(session::Session& session, std::string_view label_id, bool apply) {
  if (!apply) return OpOutcome::dry_run("delete_label", {{"id", label_id}});
  session::TokenSessionOf tokens(session);
  // A failed delete returns here, so the deleted result is built only after the call succeeded.
  TRY(endpoints::delete_label(tokens, label_id));
  return OpOutcome::applied({{"deleted", true}, {"id", label_id}});
}

Result<OpOutcome> merge_label(session::Session& session, ByteView dek, std::string_view source_id,
                              std::string_view target_id, const std::optional<std::string>& org_id, bool apply) {
  // Both argument checks come before the preview branch, so a dry run is refused for the same
  // arguments as the real merge.
  if (org_id) {
    return std::unexpected(CliError::refused(
        "organization label merge is not supported by the server contract; rename or delete explicitly"));
  }
  if (source_id == target_id) {
    return std::unexpected(
        CliError::refused("a label cannot be merged into itself (source and target are the same id)"));
  }
  if (!apply) return OpOutcome::dry_run("merge_label", {{"sourceId", source_id}, {"targetId", target_id}});
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto target,
             endpoints::merge_label(tokens, source_id, endpoints::MergeLabelRequest{std::string(target_id)}));
  return OpOutcome::applied(view::label_view(target, dek));
}

Result<nlohmann::json> list_personal_labels(session::Session& session, ByteView dek) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto labels, endpoints::list_labels(tokens));
  auto views = nlohmann::json::array();
  // label_view gives a view rather than a Result, so one label that does not open cannot end the
  // listing.
  for (const auto& label : labels) views.push_back(view::label_view(label, dek));
  return views;
}

}  // namespace korvella::core::labels
