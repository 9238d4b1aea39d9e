#pragma once

namespace korvella::core::view {

// The two global flags the printers read. `json` wins over `quiet`.
struct OutputFlags {
  bool json = false;
  bool quiet = false;
};

}  // namespace korvella::core::view
