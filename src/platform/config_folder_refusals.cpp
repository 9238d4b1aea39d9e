/*
 * Turns two of the ownership faults into complete messages and answers none for the others, as
 * well as for an error that carries no fault. A caller can therefore ask here first and word
 * whatever remains itself.
 */
#include "platform/config_folder_refusals.hpp"

#include <fmt/format.h>

namespace korvella::platform {

std::optional<std::string> config_folder_refusal(const std::filesystem::path& folder,
                                                 const FolderError& error) {
  if (!error.fault) return std::nullopt;
  switch (*error.fault) {
    case OwnershipFault::shared_sticky:
      return fmt::format(
          "the configuration folder {} is sticky and others can write it: it is shared on purpose, and "
          "korvella does not make it owner-only, which would shut its other users out; use a folder of your "
          "own (KORVELLA_CONFIG_DIR)",
          folder.string());
    // The directory at fault is error.parent, not the folder, and the error's own reason completes
    // the sentence.
    case OwnershipFault::unsafe_parent:
      return fmt::format(
          "{} (a parent of the configuration folder {}) {}; another user could replace the folder. Set "
          "KORVELLA_CONFIG_DIR to a folder under a parent only you and root can change",
          error.parent.string(), folder.string(), error.error.reason);
    // Named one by one, without a default, so a compiler that warns about unhandled enumerators
    // points here when a fault is added.
    case OwnershipFault::foreign_owner:
    case OwnershipFault::writable_by_others:
    case OwnershipFault::not_regular:
      break;
  }
  return std::nullopt;
}

}  // namespace korvella::platform
