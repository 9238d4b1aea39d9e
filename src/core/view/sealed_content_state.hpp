#pragma once

#include <optional>
#include <utility>

namespace korvella::core::view {

// What became of one sealed content document. Views branch on it; only the
// difference between "did not open" and "sealed by a newer client" reaches the
// user, so the underlying failure is not kept.
template <class D>
class SealedContentState {
 public:
  enum class Kind { absent, opened, undecryptable, needs_newer_client };

  static SealedContentState absent() { return SealedContentState(Kind::absent); }
  static SealedContentState opened(D document) { return SealedContentState(std::move(document)); }
  static SealedContentState undecryptable() { return SealedContentState(Kind::undecryptable); }
  static SealedContentState needs_newer_client() { return SealedContentState(Kind::needs_newer_client); }

  Kind kind() const { return m_kind; }
  bool is_opened() const { return m_kind == Kind::opened; }
  bool is_absent() const { return m_kind == Kind::absent; }

  // The document of an opened state; nothing otherwise.
  const std::optional<D>& document() const& { return m_document; }
  std::optional<D> take_document() && { return std::move(m_document); }

 private:
  explicit SealedContentState(Kind kind) : m_kind(kind) {}
  explicit SealedContentState(D document) : m_kind(Kind::opened), m_document(std::move(document)) {}

  Kind m_kind;
  std::optional<D> m_document;
};

}  // namespace korvella::core::view
