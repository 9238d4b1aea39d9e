#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/sharing/key_recipients.hpp"
#include "platform/terminal.hpp"

namespace korvella::cli {

// The confirmation of a write that seals a new key to people: first the
// lines naming them, "Who receives {what}:" ("the new key of project P
// (epoch 2)") then one
// line per person that leads with the fingerprint of the key sealed to, where
// no text the service chose can stand in front of it, then the person (the
// e-mail; for one named by account, their name and the id in parentheses),
// ending in "(first seen)"
// for one this machine never sealed to and "(not a member of the
// organization)" for the holder of an organization project's grant who is
// not in the organization; then one line for each of `also`, those who
// receive it other than sealed to them (the members of a project, under its
// key); then "{question} [y/N] ". With --yes
// nothing is shown or asked (the result names them). True: go on.
[[nodiscard]] Result<bool> confirm_key_recipients(bool yes, std::string_view what,
                                                  std::span<const core::sharing::KeyRecipient> recipients,
                                                  std::string_view question,
                                                  std::span<const std::string> also = {},
                                                  platform::Terminal& input = platform::process_terminal());

// Those lines, each ending in a line break.
std::string key_recipient_lines(std::string_view what,
                                std::span<const core::sharing::KeyRecipient> recipients,
                                std::span<const std::string> also = {});

}  // namespace korvella::cli
