#include "crypto/base64.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvella::crypto {

namespace {

enum class Variant { standard, url_safe };

constexpr std::string_view k_standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view k_url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t k_invalid = 0xFF;

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_table(std::string_view alphabet) {
  DecodeTable table{};
  for (auto& entry : table) entry = k_invalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr DecodeTable k_standard_table = make_table(k_standard_alphabet);
constexpr DecodeTable k_url_table = make_table(k_url_alphabet);

// The same tables with each symbol's six bits already moved to its place in
// a group of four, so a group decodes with four loads and three ORs. A symbol
// outside the alphabet sets bit 24, which no valid group reaches.
using ShiftedTables = std::array<std::array<std::uint32_t, 256>, 4>;
constexpr std::uint32_t k_invalid_bit = std::uint32_t{1} << 24;

constexpr ShiftedTables make_shifted(const DecodeTable& table) {
  ShiftedTables shifted{};
  for (std::size_t pos = 0; pos < 4; ++pos) {
    for (std::size_t c = 0; c < 256; ++c) {
      shifted[pos][c] = table[c] == k_invalid ? k_invalid_bit : std::uint32_t{table[c]} << (18 - 6 * pos);
    }
  }
  return shifted;
}

constexpr ShiftedTables k_standard_shifted = make_shifted(k_standard_table);
constexpr ShiftedTables k_url_shifted = make_shifted(k_url_table);

std::string_view alphabet_of(Variant v) {
  return v == Variant::standard ? k_standard_alphabet : k_url_alphabet;
}
const DecodeTable& table_of(Variant v) { return v == Variant::standard ? k_standard_table : k_url_table; }

std::size_t encoded_size(std::size_t n, Variant v) {
  if (v == Variant::standard) return (n + 2) / 3 * 4;
  return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
}

// The two characters of every 12 bits: three bytes are two lookups instead
// of four, which is most of the cost of writing a long text.
using PairTable = std::array<std::array<char, 2>, 4096>;
constexpr PairTable make_pairs(std::string_view alphabet) {
  PairTable pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {alphabet[i >> 6], alphabet[i & 63]};
  return pairs;
}
constexpr PairTable k_standard_pairs = make_pairs(k_standard_alphabet);
constexpr PairTable k_url_pairs = make_pairs(k_url_alphabet);

void encode_into(ByteView in, Variant v, char* out) {
  const std::string_view abc = alphabet_of(v);
  const PairTable& pairs = v == Variant::standard ? k_standard_pairs : k_url_pairs;
  std::size_t i = 0;
  // Six bytes at a time, read as one word (two bytes past them must exist).
  for (; i + 8 <= in.size(); i += 6) {
    std::uint64_t word;
    std::memcpy(&word, in.data() + i, sizeof word);
    word = __builtin_bswap64(word);
    std::memcpy(out, pairs[(word >> 52) & 0xFFF].data(), 2);
    std::memcpy(out + 2, pairs[(word >> 40) & 0xFFF].data(), 2);
    std::memcpy(out + 4, pairs[(word >> 28) & 0xFFF].data(), 2);
    std::memcpy(out + 6, pairs[(word >> 16) & 0xFFF].data(), 2);
    out += 8;
  }
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t x = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(out, pairs[x >> 12].data(), 2);
    std::memcpy(out + 2, pairs[x & 0xFFF].data(), 2);
    out += 4;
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
      if (v == Variant::url_safe)
        return CryptoError::base64(fmt::format("padding is not allowed, offset {}", i));
      const bool last = i == n - 1;
      const bool second_last = i == n - 2 && text[n - 1] == '=';
      if (n % 4 == 0 && (last || second_last)) continue;
      return CryptoError::base64(fmt::format("invalid padding, offset {}", i));
    }
    if (table[c] == k_invalid)
      return CryptoError::base64(fmt::format("invalid byte 0x{:02X}, offset {}", c, i));
  }
  if (v == Variant::standard && n % 4 != 0)
    return CryptoError::base64(fmt::format("invalid length {} (padding missing or text cut short)", n));
  if (v == Variant::url_safe && n % 4 == 1) return CryptoError::base64(fmt::format("invalid length {}", n));
  std::size_t last = n - 1;
  while (last > 0 && text[last] == '=') --last;
  return CryptoError::base64(
      fmt::format("invalid last symbol, offset {}: its unused bits must be zero", last));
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

#if defined(__x86_64__)
// Sixteen symbols at a time: every listing opens one sealed blob per record, and
// symbol-by-symbol decoding was a tenth of the cost of opening one. Classifies
// each byte by range (anything outside the alphabet, bytes >= 0x80 included,
// fails the block), turns symbols into their six-bit values, and packs four
// values into three bytes. Needs SSSE3 for the packing and the final byte shuffle.
// Returns how many symbols it consumed (a multiple of 16), stopping early at a
// block with a byte outside the alphabet, which the caller's scalar pass then
// reports. Writes 16 bytes per block, so `limit` leaves the caller at least four
// bytes of room after the last block.
__attribute__((target("ssse3"))) std::size_t decode_blocks_ssse3(const unsigned char* in, std::size_t limit,
                                                                 std::uint8_t* dst, Variant v) {
  const __m128i c62 = _mm_set1_epi8(v == Variant::standard ? '+' : '-');
  const __m128i c63 = _mm_set1_epi8(v == Variant::standard ? '/' : '_');
  const __m128i shift62 = _mm_set1_epi8(static_cast<char>(62 - (v == Variant::standard ? '+' : '-')));
  const __m128i shift63 = _mm_set1_epi8(static_cast<char>(63 - (v == Variant::standard ? '/' : '_')));
  auto in_range = [](__m128i x, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(hi + 1)), x));
  };
  const __m128i pair_weights = _mm_set1_epi32(0x01400140);  // first symbol << 6 | second
  const __m128i quad_weights = _mm_set1_epi32(0x00011000);  // first pair << 12 | second
  const __m128i to_bytes = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t i = 0;
  for (; i + 16 <= limit; i += 16, dst += 12) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i upper = in_range(x, 'A', 'Z');
    const __m128i lower = in_range(x, 'a', 'z');
    const __m128i digit = in_range(x, '0', '9');
    const __m128i is62 = _mm_cmpeq_epi8(x, c62);
    const __m128i is63 = _mm_cmpeq_epi8(x, c63);
    const __m128i known =
        _mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(digit, _mm_or_si128(is62, is63)));
    if (_mm_movemask_epi8(known) != 0xFFFF) break;
    __m128i shift = _mm_and_si128(upper, _mm_set1_epi8(-'A'));
    shift = _mm_or_si128(shift, _mm_and_si128(lower, _mm_set1_epi8(static_cast<char>(26 - 'a'))));
    shift = _mm_or_si128(shift, _mm_and_si128(digit, _mm_set1_epi8(static_cast<char>(52 - '0'))));
    shift = _mm_or_si128(shift, _mm_and_si128(is62, shift62));
    shift = _mm_or_si128(shift, _mm_and_si128(is63, shift63));
    const __m128i values = _mm_add_epi8(x, shift);
    const __m128i pairs = _mm_maddubs_epi16(values, pair_weights);
    const __m128i quads = _mm_madd_epi16(pairs, quad_weights);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(quads, to_bytes));
  }
  return i;
}

bool has_ssse3() {
  static const bool supported = __builtin_cpu_supports("ssse3");
  return supported;
}
#endif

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
  const ShiftedTables& t = standard ? k_standard_shifted : k_url_shifted;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* dst = out.data();
  std::uint32_t faults = 0;
  std::size_t i = 0;
#if defined(__x86_64__)
  // Each block writes 16 bytes for its 12; the last 8 symbols of the body and
  // the final group stay with the scalar pass, which keeps the spare 4 inside `out`.
  if (body_len >= 24 && has_ssse3()) {
    i = decode_blocks_ssse3(in, body_len - 8, dst, v);
    dst += i / 4 * 3;
  }
#endif
  for (; i < body_len; i += 4, dst += 3) {
    const std::uint32_t x = t[0][in[i]] | t[1][in[i + 1]] | t[2][in[i + 2]] | t[3][in[i + 3]];
    faults |= x;
    dst[0] = static_cast<std::uint8_t>(x >> 16);
    dst[1] = static_cast<std::uint8_t>(x >> 8);
    dst[2] = static_cast<std::uint8_t>(x);
  }
  // Checked once after the loop: a bad symbol anywhere fails the whole text,
  // and the bytes written so far are dropped with it.
  if (faults & k_invalid_bit) return std::unexpected(describe_fault(text, v));
  std::uint8_t last[3];
  if (!decode_tail(text.substr(body_len), table, standard, last))
    return std::unexpected(describe_fault(text, v));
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
void assign_base64(ByteView bytes, std::string& out) {
  out.resize(encoded_size(bytes.size(), Variant::standard));
  encode_into(bytes, Variant::standard, out.data());
}
SecretString encode_base64_secret(ByteView bytes) {
  return encode_as<SecretString>(bytes, Variant::standard);
}
std::string encode_base64_url(ByteView bytes) { return encode_as<std::string>(bytes, Variant::url_safe); }
SecretString encode_base64_url_secret(ByteView bytes) {
  return encode_as<SecretString>(bytes, Variant::url_safe);
}

CryptoResult<Bytes> decode_base64(std::string_view text) { return decode_as<Bytes>(text, Variant::standard); }
CryptoResult<SecretBytes> decode_base64_secret(std::string_view text) {
  return decode_as<SecretBytes>(text, Variant::standard);
}
CryptoResult<Bytes> decode_base64_url(std::string_view text) {
  return decode_as<Bytes>(text, Variant::url_safe);
}
CryptoResult<SecretBytes> decode_base64_url_secret(std::string_view text) {
  return decode_as<SecretBytes>(text, Variant::url_safe);
}

}  // namespace korvella::crypto
