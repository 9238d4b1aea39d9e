#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace korvella::crypto {

void wipe(void* data, std::size_t size);

// Zeroes every block before it goes back to the heap, so keys, passwords and
// plaintext do not linger in freed memory (vector reallocation included).
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) {
    wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const { return true; }
};

// Bytes of a key, a secret or plaintext. No small-buffer storage: every byte
// lives in a heap block that the allocator wipes.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Text that must not outlive its use (a password, a token, decrypted content).
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text) : m_chars(text.begin(), text.end()) {}
  explicit SecretString(const SecretBytes& bytes) : m_chars(bytes.begin(), bytes.end()) {}

  std::string_view view() const { return {m_chars.data(), m_chars.size()}; }
  const char* data() const { return m_chars.data(); }
  std::size_t size() const { return m_chars.size(); }
  bool empty() const { return m_chars.empty(); }
  void append(std::string_view more) { m_chars.insert(m_chars.end(), more.begin(), more.end()); }
  void push_back(char c) { m_chars.push_back(c); }
  void pop_back() { m_chars.pop_back(); }
  void clear() { m_chars.clear(); }

  friend bool operator==(const SecretString& a, const SecretString& b) { return a.view() == b.view(); }

 private:
  std::vector<char, WipingAllocator<char>> m_chars;
};

}  // namespace korvella::crypto
