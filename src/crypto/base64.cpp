#include "crypto/base64.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace korvella::crypto {

namespace {

enum class Variant { standard, url_safe };

constexpr std::string_view k_standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view k_url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t k_invalid = 0xFF;

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_table(std::string_view alphabet) {
  DecodeTable table{};
  for (auto& entry : table) entry = k_invalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr DecodeTable k_standard_table = make_table(k_standard_alphabet);
constexpr DecodeTable k_url_table = make_table(k_url_alphabet);

std::string_view alphabet_of(Variant v) { return v == Variant::standard ? k_standard_alphabet : k_url_alphabet; }
const DecodeTable& table_of(Variant v) { return v == Variant::standard ? k_standard_table : k_url_table; }

std::size_t encoded_size(std::size_t n, Variant v) {
  if (v == Variant::standard) return (n + 2) / 3 * 4;
  return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
}

void encode_into(ByteView in, Variant v, char* out) {
  const std::string_view abc = alphabet_of(v);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t x = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = abc[(x >> 18) & 63];
    *out++ = abc[(x >> 12) & 63];
    *out++ = abc[(x >> 6) & 63];
    *out++ = abc[x & 63];
  }
  const std::size_t rest = in.size() - i;
  if (rest == 0) return;
  const std::uint32_t x = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
  *out++ = abc[(x >> 18) & 63];
  *out++ = abc[(x >> 12) & 63];
  if (rest == 2) *out++ = abc[(x >> 6) & 63];
  if (v == Variant::standard) {
    if (rest == 1) *out++ = '=';
    *out++ = '=';
  }
}

// The slow path, run only once decoding has failed: names the first fault,
// scanning left to right, so the message points at the offending offset.
CryptoError describe_fault(std::string_view text, Variant v) {
  const DecodeTable& table = table_of(v);
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      if (v == Variant::url_safe) return CryptoError::base64(fmt::format("padding is not allowed, offset {}", i));
      const bool last = i == n - 1;
      const bool second_last = i == n - 2 && text[n - 1] == '=';
      if (n % 4 == 0 && (last || second_last)) continue;
      return CryptoError::base64(fmt::format("invalid padding, offset {}", i));
    }
    if (table[c] == k_invalid) return CryptoError::base64(fmt::format("invalid byte 0x{:02X}, offset {}", c, i));
  }
  if (v == Variant::standard && n % 4 != 0)
    return CryptoError::base64(fmt::format("invalid length {} (padding missing or text cut short)", n));
  if (v == Variant::url_safe && n % 4 == 1) return CryptoError::base64(fmt::format("invalid length {}", n));
  std::size_t last = n - 1;
  while (last > 0 && text[last] == '=') --last;
  return CryptoError::base64(fmt::format("invalid last symbol, offset {}: its unused bits must be zero", last));
}

// Decodes the final 2 to 4 characters (padding included); false on any fault.
// A symbol whose unused low bits are set would decode to the same bytes as the
// canonical one, so it is refused: one text per byte string.
bool decode_tail(std::string_view tail, const DecodeTable& table, bool padded, std::uint8_t* out) {
  std::size_t data = tail.size();
  while (padded && data > 0 && tail[data - 1] == '=') --data;
  if (data < 2) return false;
  std::uint32_t x = 0;
  for (std::size_t i = 0; i < data; ++i) {
    const std::uint8_t d = table[static_cast<unsigned char>(tail[i])];
    if (d == k_invalid) return false;
    x |= std::uint32_t{d} << (18 - 6 * i);
  }
  out[0] = static_cast<std::uint8_t>(x >> 16);
  if (data == 2) return (x & 0xFFFF) == 0;
  out[1] = static_cast<std::uint8_t>(x >> 8);
  if (data == 3) return (x & 0xFF) == 0;
  out[2] = static_cast<std::uint8_t>(x);
  return true;
}

template <class Out>
CryptoResult<Out> decode_as(std::string_view text, Variant v) {
  const std::size_t n = text.size();
  Out out;
  if (n == 0) return out;
  const bool standard = v == Variant::standard;
  if (standard ? n % 4 != 0 : n % 4 == 1) return std::unexpected(describe_fault(text, v));

  // The last group goes through decode_tail (padding, unused bits); all before it
  // are whole groups of four symbols.
  const std::size_t tail_len = standard || n % 4 == 0 ? 4 : n % 4;
  const std::size_t body_len = n - tail_len;
  std::size_t padding = 0;
  if (standard) padding = (text[n - 1] == '=') + (text[n - 1] == '=' && text[n - 2] == '=');
  const std::size_t tail_bytes = tail_len - padding - 1;
  out.resize(body_len / 4 * 3 + tail_bytes);

  const DecodeTable& table = table_of(v);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* dst = out.data();
  for (std::size_t i = 0; i < body_len; i += 4, dst += 3) {
    const std::uint32_t a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
    if ((a | b | c | d) & 0x80) return std::unexpected(describe_fault(text, v));
    const std::uint32_t x = (a << 18) | (b << 12) | (c << 6) | d;
    dst[0] = static_cast<std::uint8_t>(x >> 16);
    dst[1] = static_cast<std::uint8_t>(x >> 8);
    dst[2] = static_cast<std::uint8_t>(x);
  }
  std::uint8_t last[3];
  if (!decode_tail(text.substr(body_len), table, standard, last)) return std::unexpected(describe_fault(text, v));
  for (std::size_t i = 0; i < tail_bytes; ++i) dst[i] = last[i];
  wipe(last, sizeof last);
  return out;
}

template <class Text>
Text encode_as(ByteView bytes, Variant v) {
  Text text;
  text.resize(encoded_size(bytes.size(), v));
  encode_into(bytes, v, text.data());
  return text;
}

}  // namespace

std::string encode_base64(ByteView bytes) { return encode_as<std::string>(bytes, Variant::standard); }
SecretString encode_base64_secret(ByteView bytes) { return encode_as<SecretString>(bytes, Variant::standard); }
std::string encode_base64_url(ByteView bytes) { return encode_as<std::string>(bytes, Variant::url_safe); }
SecretString encode_base64_url_secret(ByteView bytes) { return encode_as<SecretString>(bytes, Variant::url_safe); }

CryptoResult<Bytes> decode_base64(std::string_view text) { return decode_as<Bytes>(text, Variant::standard); }
CryptoResult<SecretBytes> decode_base64_secret(std::string_view text) {
  return decode_as<SecretBytes>(text, Variant::standard);
}
CryptoResult<Bytes> decode_base64_url(std::string_view text) { return decode_as<Bytes>(text, Variant::url_safe); }
CryptoResult<SecretBytes> decode_base64_url_secret(std::string_view text) {
  return decode_as<SecretBytes>(text, Variant::url_safe);
}

}  // namespace korvella::crypto
