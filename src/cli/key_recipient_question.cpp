/*
 * Shows who will get a key and asks whether to go on. The roster is built as one text, then
 * printed line by line as diagnostics ahead of the question. Names, e-mails and the extra lines go
 * through printable_text before they are shown.
 */
#include "cli/key_recipient_question.hpp"

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cli/confirmation_gate.hpp"

namespace korvella::cli {

std::string key_recipient_lines(std::string_view what,
                                std::span<const core::sharing::KeyRecipient> recipients,
                                std::span<const std::string> also) {
  // Both lists have to be empty for this: people in `also` receive the key too, without a
  // fingerprint.
  if (recipients.empty() && also.empty())
    return fmt::format("Nobody but you receives {}.\n", printable_text(what));
  std::string text = fmt::format("Who receives {}:\n", printable_text(what));
  for (const auto& recipient : recipients) {
    const std::string who = recipient.name.empty() ? printable_text(recipient.email)
                                                   : fmt::format("{} ({})", printable_text(recipient.name),
                                                                 printable_text(recipient.email));
    text += fmt::format("  Key fingerprint {}: {}{}{}\n", recipient.fingerprint, who,
                        recipient.first_seen ? " (first seen)" : "",
                        recipient.outside_org ? fmt::format(" ({})", core::sharing::k_outside_org_mark) : "");
  }
  for (const auto& line : also) text += fmt::format("  {}\n", printable_text(line));
  return text;
}

Result<bool> confirm_key_recipients(bool yes, std::string_view what,
                                    std::span<const core::sharing::KeyRecipient> recipients,
                                    std::string_view question, std::span<const std::string> also,
                                    platform::Terminal& input) {
  if (yes) return true;
  // Comes before the roster, so a refusal returns its error with no names printed.
  TRY(refuse_unattended(yes, input));
  // A prompt is one line; the roster goes before it, line by line.
  const std::string lines = key_recipient_lines(what, recipients, also);
  // Relies on the text ending in a line break: otherwise find gives npos, end + 1 wraps to 0 and
  // the loop starts over.
  std::size_t at = 0;
  while (at < lines.size()) {
    const std::size_t end = lines.find('\n', at);
    print_diagnostic(std::string_view(lines).substr(at, end - at));
    at = end + 1;
  }
  // `yes` is false by now; an answer other than Proceed gives false, while a failure is returned
  // as an error.
  TRY_ASSIGN(const ConfirmDecision decision, confirm_destructive(false, yes, true, question, input));
  return decision == ConfirmDecision::Proceed;
}

}  // namespace korvella::cli
