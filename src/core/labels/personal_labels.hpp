#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// The account's own labels, sealed under its data key with the binding
// "label:{id}". Results are label views: {id, name, color, taskCount} with
// the markers of content that did not open.
namespace korvella::core::labels {

// A new label under a fresh id; Applied with the view of the created label.
// There is no preview here: `label add` builds its own, the tool applies.
[[nodiscard]] Result<OpOutcome> create_label(session::Session& session, ByteView dek, const SecretString& name,
                                             const std::optional<SecretString>& color = std::nullopt);

// A new name; the stored colour and description are kept. The preview
// ("update_label" {id, proposed {name}}) sends nothing. A label whose stored
// content does not open (or was written by a newer client) is refused rather
// than sealed over; one that the listing does not hold is renamed with no
// colour and left to the service to answer.
[[nodiscard]] Result<OpOutcome> update_personal_label(session::Session& session, ByteView dek,
                                                      std::string_view label_id, const SecretString& name,
                                                      bool apply);

// The service also takes the label off every task. Preview "delete_label" {id}.
[[nodiscard]] Result<OpOutcome> delete_personal_label(session::Session& session, std::string_view label_id,
                                                      bool apply);

// Moves the source's tasks to the target and deletes the source; Applied with
// the target's view. Refused, before anything is sent, with an organization id
// (no such contract) and when source and target are the same id. Preview
// "merge_label" {sourceId, targetId}.
[[nodiscard]] Result<OpOutcome> merge_label(session::Session& session, ByteView dek, std::string_view source_id,
                                            std::string_view target_id, const std::optional<std::string>& org_id,
                                            bool apply);

// The views of the account's labels, in the service's order (a JSON array).
[[nodiscard]] Result<nlohmann::json> list_personal_labels(session::Session& session, ByteView dek);

}  // namespace korvella::core::labels
