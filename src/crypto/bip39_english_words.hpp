#pragma once

#include <array>
#include <string_view>

namespace korvella::crypto {

// The standard BIP-39 English word list, in its published (sorted) order.
extern const std::array<std::string_view, 2048> k_bip39_english_words;

}  // namespace korvella::crypto
