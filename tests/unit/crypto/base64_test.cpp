/*
 * Covers the standard and the URL-safe Base64 codecs, from fixed answers through exact refusal
 * messages to exhaustive byte sweeps. The standard form demands padding and the URL-safe one
 * forbids it, so most checks run once per form. Together they hold the decoders to one accepted
 * text per byte string, with a fault reported by its kind and zero-based offset.
 */
#include "crypto/base64.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/cli_error.hpp"
#include "support/crypto_printers.hpp"

namespace korvella::crypto {
namespace {

// A failed decode becomes a text that no row expects, so the comparison reports it instead of
// reading a missing value.
std::string text_of(const CryptoResult<Bytes>& r) {
  return r ? std::string(r->begin(), r->end()) : "<error>";
}

TEST(Base64, StandardKnownAnswers) {
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // Long enough for the words of six bytes, then each kind of tail.
      {"abcdefgh", "YWJjZGVmZ2g="},
      {"abcdefghi", "YWJjZGVmZ2hp"},
      {"abcdefghijklmn", "YWJjZGVmZ2hpamtsbW4="},
      {"The quick brown fox jumps", "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcw=="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode_base64(as_bytes(plain)), encoded);
    EXPECT_EQ(text_of(decode_base64(encoded)), plain) << encoded;
    // The target starts with unrelated text so that appending to it, or leaving its tail behind a
    // shorter answer, would show.
    std::string assigned = "old text, longer than most answers";
    assign_base64(as_bytes(plain), assigned);
    EXPECT_EQ(assigned, encoded);
  }
  // These 24 bits split into the symbols 62, 63, 62, 63, the two values on which the alphabets
  // differ.
  const Bytes high = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(encode_base64(high), "+/+/");
  EXPECT_EQ(encode_base64_url(high), "-_-_");
}

TEST(Base64, UrlSafeKnownAnswers) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode_base64_url(as_bytes(plain)), encoded);
    const auto decoded = decode_base64_url(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
  // A 32-byte key travels in a link as 43 characters.
  EXPECT_EQ(encode_base64_url(Bytes(32, 0xAB)).size(), 43u);
}

// One refused text with the whole message expected for it; both refusal tests use it.
struct RefusedCase {
  const char* text;
  const char* message;
};

TEST(Base64, StandardRefusals) {
  // A bad byte or misplaced padding is reported ahead of a bad length: "Zm9v\n" has five
  // characters, yet the newline at offset 4 is named. In "Zh==" the symbol h is 33, binary 100001;
  // only its top two bits belong to the byte, and the low four are not zero.
  const RefusedCase cases[] = {
      {"Zg", "invalid length 2 (padding missing or text cut short)"},
      {"Zm9vYg", "invalid length 6 (padding missing or text cut short)"},
      {"Zg=", "invalid padding, offset 2"},
      {"Zm9v\n", "invalid byte 0x0A, offset 4"},
      {"Zm9v\r\nYmFy", "invalid byte 0x0D, offset 4"},
      {"Zm 9v", "invalid byte 0x20, offset 2"},
      {"Zm-v", "invalid byte 0x2D, offset 2"},
      {"Zm_v", "invalid byte 0x5F, offset 2"},
      {"Zm9\xC3", "invalid byte 0xC3, offset 3"},
      {"Z===", "invalid padding, offset 1"},
      {"====", "invalid padding, offset 0"},
      {"Zg==Zg==", "invalid padding, offset 2"},
      {"Zm9v====", "invalid padding, offset 4"},
      {"Zg=A", "invalid padding, offset 2"},
      {"Zh==", "invalid last symbol, offset 1: its unused bits must be zero"},
      {"Zm9=", "invalid last symbol, offset 2: its unused bits must be zero"},
      {"Zm9vZm9=", "invalid last symbol, offset 6: its unused bits must be zero"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_base64(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), CryptoError::base64(c.message)) << c.text;
  }
  EXPECT_EQ(CliError(decode_base64("Zg").error()).display(),
            "crypto error: base64 error: invalid length 2 (padding missing or text cut short)");
}

TEST(Base64, UrlSafeRefusals) {
  // Lengths 2 and 3 past a multiple of four are legal here, but a remainder of 1 is not, since one
  // symbol carries six bits and cannot fill a byte.
  const RefusedCase cases[] = {
      {"Zg==", "padding is not allowed, offset 2"},
      {"Zm8=", "padding is not allowed, offset 3"},
      {"Z", "invalid length 1"},
      {"Zm9vY", "invalid length 5"},
      {"Zh", "invalid last symbol, offset 1: its unused bits must be zero"},
      {"Zm9", "invalid last symbol, offset 2: its unused bits must be zero"},
      {"Zm+v", "invalid byte 0x2B, offset 2"},
      {"Zm/v", "invalid byte 0x2F, offset 2"},
      {"Zm9v\n", "invalid byte 0x0A, offset 4"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_base64_url(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), CryptoError::base64(c.message)) << c.text;
  }
}

TEST(Base64, RoundTripsEveryLength) {
  Bytes data;
  for (int n = 0; n <= 130; ++n) {
    const auto standard = decode_base64(encode_base64(data));
    ASSERT_TRUE(standard) << n;
    EXPECT_EQ(*standard, data);
    const auto url = decode_base64_url(encode_base64_url(data));
    ASSERT_TRUE(url) << n;
    EXPECT_EQ(*url, data);
    // The view borrows from a temporary secret, which lives until the end of this full expression,
    // long enough for the decoder to read it.
    const auto secret = decode_base64_secret(encode_base64_secret(data).view());
    ASSERT_TRUE(secret);
    EXPECT_TRUE(std::equal(secret->begin(), secret->end(), data.begin(), data.end()));
    // Growing after the checks makes length n the one tested in round n, starting with empty
    // input. The cast wraps the value: n = 7 gives 270, stored as 14.
    data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
}

// One text per byte string: every single-character change to a valid text
// either fails or decodes to bytes that encode back to exactly that text.
TEST(Base64, DecodingIsCanonical) {
  for (const std::string valid : {"Zm9vYmE=", "Zm9vYg==", "Zm9vYmFy"}) {
    for (std::size_t pos = 0; pos < valid.size(); ++pos) {
      // An int counter is needed, because a byte could not reach 256 and the loop would not end.
      for (int c = 0; c < 256; ++c) {
        std::string text = valid;
        text[pos] = static_cast<char>(c);
        // A refusal is acceptable here. Changing E to F in "Zm9vYmE=" sets an unused bit, so that
        // text has to fail rather than decode to the same bytes as the original.
        if (const auto decoded = decode_base64(text)) {
          EXPECT_EQ(encode_base64(*decoded), text);
        }
        // Without any '=' find returns npos, and substr then keeps the whole text.
        const std::string unpadded = text.substr(0, text.find('='));
        if (const auto decoded = decode_base64_url(unpadded)) {
          EXPECT_EQ(encode_base64_url(*decoded), unpadded);
        }
      }
    }
  }
}

// Long texts are decoded many symbols at a time: every byte value at every
// position of the body is either a symbol of the alphabet, decoding to the
// bytes that encode back to the text, or refused at its own offset.
TEST(Base64, LongTextsClassifyEveryByteAtEveryPosition) {
  // Sixty bytes are a multiple of three, so both forms give 80 symbols without padding, and a '='
  // put into the body is a fault in either.
  Bytes data;
  for (int i = 0; i < 60; ++i) data.push_back(static_cast<std::uint8_t>(i * 89 + 7));
  struct Form {
    std::string valid;
    std::string_view alphabet;
    CryptoResult<Bytes> (*decode)(std::string_view);
    std::string (*encode)(ByteView);
    const char* padding_fault;
  };
  const Form forms[] = {
      {encode_base64(data), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
       &decode_base64, &encode_base64, "invalid padding"},
      {encode_base64_url(data), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
       &decode_base64_url, &encode_base64_url, "padding is not allowed"},
  };
  for (const auto& f : forms) {
    ASSERT_EQ(f.valid.size(), 80u);
    // Stops at position 75. In the last group a '=' could be proper padding in the standard form,
    // and the fault expected below would not hold.
    for (std::size_t pos = 0; pos + 4 < f.valid.size(); ++pos) {
      for (int c = 0; c < 256; ++c) {
        std::string text = f.valid;
        text[pos] = static_cast<char>(c);
        const auto decoded = f.decode(text);
        // The view leaves out the literal's terminating NUL, so c = 0 counts as outside the
        // alphabet.
        if (f.alphabet.find(static_cast<char>(c)) != std::string_view::npos) {
          ASSERT_TRUE(decoded) << pos << " " << c;
          EXPECT_EQ(f.encode(*decoded), text) << pos << " " << c;
        } else {
          ASSERT_FALSE(decoded) << pos << " " << c;
          const std::string fault = c == '=' ? fmt::format("{}, offset {}", f.padding_fault, pos)
                                             : fmt::format("invalid byte 0x{:02X}, offset {}", c, pos);
          EXPECT_EQ(decoded.error(), CryptoError::base64(fault)) << pos << " " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvella::crypto
