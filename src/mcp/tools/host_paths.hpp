#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/mcp_server.hpp"
#include "platform/directory.hpp"
#include "platform/file_reading.hpp"
#include "platform/system_error.hpp"

// The paths an MCP host hands to the file tools. The host acts for a model,
// and a model can be steered by the content it reads, so such a path is not
// the person's own choice the way a command line's is. Whatever it names, the
// tools touch no path
// - outside the roots the host declared, when it declared the roots capability;
// - with a component that begins with "." (below the root that holds it, when
//   there are roots): ~/.ssh, ~/.config, ~/.bash_profile and their like, which
//   shells, desktops and this program act on by themselves;
// - inside a configuration folder of this program (the one in use and the
//   default one), nor any file that is one of theirs under another name (a
//   hard link, a bind mount);
// - under /proc, /sys or /dev, the system's live state;
// and they never replace or write into anything that is already there. Each
// rule is judged where the opened file or folder really lies, after every link
// and ".." is resolved.

namespace korvella::mcp::tools {

inline constexpr std::string_view k_never_replaced = "the MCP tools never replace a file; name a new one";

class HostPathRules {
 public:
  // The rules of one call: waits for the host's roots when it declared them
  // (HostRoots::in_force). Why no path is open when they could not be had.
  static std::expected<HostPathRules, std::string> for_call(McpServer& server);

  // Under these roots (none when the host declared no roots capability), with
  // the configuration folders the environment names.
  explicit HostPathRules(std::optional<std::vector<std::filesystem::path>> roots);

  // Why a path may not be touched, judged by where it really lies; nothing when it may.
  std::optional<std::string> path_refusal(const std::filesystem::path& real) const;
  // The same for a file opened for reading, by its real path and by which file it is.
  std::optional<std::string> read_refusal(const platform::RegularFile& file) const;
  // The same for a new file `name` in an opened folder, or for the folder alone.
  std::optional<std::string> write_refusal(const platform::Directory& folder,
                                           std::optional<std::string_view> name) const;

 private:
  std::optional<std::string> identity_refusal(const platform::FileIdentity& identity,
                                              const std::filesystem::path& real) const;

  std::optional<std::vector<std::filesystem::path>> m_roots;  // real paths
  std::vector<std::filesystem::path> m_config_folders;        // real paths
};

// Where a tool makes its one new file: a folder held open, and the file's
// name in it (none yet when the file takes a name chosen later).
struct HostTarget {
  platform::Directory folder;
  std::optional<std::string> name;
};

// A new file at `path`: its folder opened and judged with the name, which
// nothing may hold yet. The failure's message names the path; its reason
// stands without it.
std::expected<HostTarget, platform::SystemError> open_new_file_target(const HostPathRules& rules,
                                                                      const std::filesystem::path& path);

// The same, but an existing folder at `path` takes the file under a name of its own.
std::expected<HostTarget, platform::SystemError> open_download_target(const HostPathRules& rules,
                                                                      const std::filesystem::path& path);

}  // namespace korvella::mcp::tools
