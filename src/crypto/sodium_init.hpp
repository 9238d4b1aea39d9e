#pragma once

namespace korvella::crypto {

// Makes sure libsodium has picked its implementations and opened its random
// source; cheap after the first call and safe from any thread.
void ensure_sodium();

}  // namespace korvella::crypto
