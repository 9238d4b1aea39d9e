#pragma once

#include <cstddef>

namespace korvella {

// Memory for the wiping buffers (keys, passwords, tokens, plaintext). It comes
// from mappings the kernel leaves out of core dumps and that are locked in RAM
// where the limit on locked memory allows, so a crash dump or the swap area
// does not carry the secrets. Small blocks are served from shared chunks (a
// mapping per key would exhaust the process's mappings); large ones get
// mappings of their own.
//
// Neither function wipes: the caller does that before it releases a block.
// `allocate_secret_memory` throws std::bad_alloc when no memory can be mapped.
void* allocate_secret_memory(std::size_t bytes);
void release_secret_memory(void* block, std::size_t bytes) noexcept;

}  // namespace korvella
