#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "base/secret_memory.hpp"

namespace korvella {

// Zeroes memory in a way the compiler may not drop as a dead store.
void wipe(void* data, std::size_t size);

// Takes its blocks from memory that core dumps leave out, and zeroes every
// block before releasing it, so keys, passwords and plaintext neither reach a
// dump nor linger in freed memory (vector reallocation included).
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_secret_memory(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    wipe(p, n * sizeof(T));
    release_secret_memory(p, n * sizeof(T));
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const {
    return true;
  }
};

// Bytes of a key, a secret or plaintext. No small-buffer storage: every byte
// lives in a heap block that the allocator wipes.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Bytes that are not secret: ciphertext, nonces, public keys, signatures.
using Bytes = std::vector<std::uint8_t>;

// Borrowed bytes of any of the above; keys are always passed this way.
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Equal bytes, compared in a time that depends on the lengths only, so a
// guess at a secret (a token, a state) learns nothing from how long the
// comparison took. Texts of different lengths are unequal at once.
bool equal_in_constant_time(ByteView a, ByteView b);

// A fixed-size secret held in place (a private copy of a key for one call, an
// ephemeral secret, a signing key). Wiped when it goes out of scope; never
// copied implicitly, and a move leaves zeros behind.
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() { m_bytes.fill(0); }
  ~SecretArray() { wipe(m_bytes.data(), N); }
  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  SecretArray(SecretArray&& other) noexcept : m_bytes(other.m_bytes) { wipe(other.m_bytes.data(), N); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      m_bytes = other.m_bytes;
      wipe(other.m_bytes.data(), N);
    }
    return *this;
  }

  static constexpr std::size_t size() { return N; }
  std::uint8_t* data() { return m_bytes.data(); }
  const std::uint8_t* data() const { return m_bytes.data(); }
  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(m_bytes); }
  std::span<const std::uint8_t, N> view() const { return std::span<const std::uint8_t, N>(m_bytes); }
  SecretBytes to_secret_bytes() const { return SecretBytes(m_bytes.begin(), m_bytes.end()); }

 private:
  std::array<std::uint8_t, N> m_bytes;
};

// Text that must not outlive its use (a password, a token, decrypted content).
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text) : m_chars(text.begin(), text.end()) {}
  explicit SecretString(const SecretBytes& bytes) : m_chars(bytes.begin(), bytes.end()) {}

  std::string_view view() const { return {m_chars.data(), m_chars.size()}; }
  ByteView bytes() const { return as_bytes(view()); }
  const char* data() const { return m_chars.data(); }
  char* data() { return m_chars.data(); }
  std::size_t size() const { return m_chars.size(); }
  bool empty() const { return m_chars.empty(); }
  void append(std::string_view more) { m_chars.insert(m_chars.end(), more.begin(), more.end()); }
  void push_back(char c) { m_chars.push_back(c); }
  void reserve(std::size_t n) { m_chars.reserve(n); }
  void resize(std::size_t n) { m_chars.resize(n); }
  void pop_back() { m_chars.pop_back(); }
  void clear() { m_chars.clear(); }

  friend bool operator==(const SecretString& a, const SecretString& b) { return a.view() == b.view(); }

 private:
  std::vector<char, WipingAllocator<char>> m_chars;
};

}  // namespace korvella
