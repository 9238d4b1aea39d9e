// Every listing opens one sealed blob per record, so opening must cost little
// more than the cipher itself. Three ways over the same 10,000 blobs of 200
// bytes, measured side by side:
//   OpenThroughApi          base64 text in, plaintext out: decode_base64 + open_sealed_blob
//   BareDecrypt             libsodium's XChaCha20-Poly1305 decryption of the already-decoded bytes
//   BareBase64AndDecrypt    sodium_base642bin, then the same decryption
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "crypto/base64.hpp"
#include "crypto/sealed_blob.hpp"

namespace {

using namespace korvella;
using namespace korvella::crypto;

constexpr int k_count = 10000;
constexpr std::size_t k_plaintext_size = 200;

struct Corpus {
  Bytes key = Bytes(32, 0x5C);
  std::vector<std::string> bindings;
  std::vector<std::string> texts;
  std::vector<Bytes> blobs;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    Bytes plaintext(k_plaintext_size);
    for (int i = 0; i < k_count; ++i) {
      for (std::size_t j = 0; j < plaintext.size(); ++j) plaintext[j] = static_cast<std::uint8_t>(i + j);
      c.bindings.push_back(
          content_aad("task", "0190f0c2-1a2b-7c3d-8e4f-" + std::to_string(100000000000 + i)));
      c.blobs.push_back(*seal_blob_v2(plaintext, c.key, c.bindings.back()));
      c.texts.push_back(encode_base64(c.blobs.back()));
    }
    return c;
  }();
  return c;
}

// The cipher alone on a blob's bytes: nonce at offset 3, ciphertext after the header and nonce.
int bare_decrypt(const std::uint8_t* blob, std::size_t size, const std::string& binding, const Bytes& key,
                 std::vector<unsigned char>& out) {
  unsigned long long n = 0;
  return crypto_aead_xchacha20poly1305_ietf_decrypt(
      out.data(), &n, nullptr, blob + k_sealed_blob_min_size, size - k_sealed_blob_min_size,
      reinterpret_cast<const unsigned char*>(binding.data()), binding.size(),
      blob + k_sealed_blob_header_size, key.data());
}

void BM_OpenThroughApi(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (int i = 0; i < k_count; ++i) {
      auto blob = decode_base64(c.texts[i]);
      auto plaintext = open_sealed_blob(*blob, c.key, c.bindings[i]);
      benchmark::DoNotOptimize(plaintext->data());
    }
  }
  state.SetItemsProcessed(state.iterations() * k_count);
}

void BM_BareDecrypt(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<unsigned char> out(k_plaintext_size);
  for (auto _ : state) {
    for (int i = 0; i < k_count; ++i) {
      benchmark::DoNotOptimize(bare_decrypt(c.blobs[i].data(), c.blobs[i].size(), c.bindings[i], c.key, out));
    }
  }
  state.SetItemsProcessed(state.iterations() * k_count);
}

void BM_BareBase64AndDecrypt(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<unsigned char> blob(k_plaintext_size + 64);
  std::vector<unsigned char> out(k_plaintext_size);
  for (auto _ : state) {
    for (int i = 0; i < k_count; ++i) {
      const std::string& text = c.texts[i];
      std::size_t len = 0;
      sodium_base642bin(blob.data(), blob.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL);
      benchmark::DoNotOptimize(bare_decrypt(blob.data(), len, c.bindings[i], c.key, out));
    }
  }
  state.SetItemsProcessed(state.iterations() * k_count);
}

BENCHMARK(BM_BareDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBase64AndDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenThroughApi)->Unit(benchmark::kMillisecond);

}  // namespace
