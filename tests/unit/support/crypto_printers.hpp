#pragma once

#include <ostream>

#include "base/crypto_error.hpp"

namespace korvella {

// Readable failure output for gtest.
inline void PrintTo(const CryptoError& error, std::ostream* os) { *os << error.debug(); }

}  // namespace korvella
