/*
 * Writes JSON documents, held as a tree or as rendered text, to a file or an open stream, and
 * reads one back from disk. For files, the document becomes a serializer and the way of putting
 * the file in place becomes a placement; write_through joins them, so the platform layer calls
 * back with a sink and the bytes reach it through a fixed buffer. Failures carry the stage they
 * came from, serialize or write. The serializers and placements capture their arguments by
 * reference, so they must run within the call that makes them.
 */
#include "core/portability/document_files.hpp"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <streambuf>

#include "base/text.hpp"
#include "base/try.hpp"
#include "json/record.hpp"
#include "platform/file_reading.hpp"
#include "platform/file_writing.hpp"

namespace korvella::core::portability {
namespace {

// DocumentText spells out the same two-space layout in its own literals, so a change here has to
// be made there too, or the two forms of one document stop giving equal bytes.
constexpr int k_indent = 2;

// A stream buffer that hands what the serializer writes to a file sink in
// large pieces, counting the bytes; once the sink fails it takes no more.
class SinkBuffer : public std::streambuf {
 public:
  // Keeps only a reference to the sink, so the buffer must not outlive the callback that received
  // it.
  explicit SinkBuffer(const platform::ByteSink& sink) : m_sink(sink) { reset(); }

  // Counts bytes the sink has accepted; what still waits in the buffer is missing from it until
  // flush_pending has succeeded.
  std::uint64_t written() const { return m_written; }
  bool flush_pending() { return pass_on(); }

 protected:
  // Runs when the buffer is full: pass_on empties it and resets the pointers, which makes room for
  // c as the first byte of the next piece. Called with eof it only flushes, and not_eof turns the
  // answer into a value that does not read as a failure.
  int_type overflow(int_type c) override {
    if (!pass_on()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return pass_on() ? 0 : -1; }

 private:
  void reset() { setp(m_buffer.data(), m_buffer.data() + m_buffer.size()); }

  // After a refusal the pending bytes stay where they are, so each later call finds them again and
  // fails on m_failed without calling the sink. An empty buffer succeeds without a sink call.
  bool pass_on() {
    const auto pending = static_cast<std::size_t>(pptr() - pbase());
    if (pending > 0) {
      if (m_failed || !m_sink(as_bytes(std::string_view(pbase(), pending)))) {
        m_failed = true;
        return false;
      }
      // Added only after the sink took the piece. A document of 70,000 bytes goes out as 65,536
      // when the buffer fills and 4,464 at the final flush.
      m_written += pending;
    }
    reset();
    return true;
  }

  const platform::ByteSink& m_sink;
  std::array<char, 1 << 16> m_buffer{};
  std::uint64_t m_written = 0;
  bool m_failed = false;
};

// The system's text alone: the path is named once, by the caller's message.
std::string reason_of(platform::SystemError failure) {
  // Falls back to the whole message when there is no separate reason, so that the caller's text
  // does not end at its colon.
  return failure.reason.empty() ? std::move(failure.message) : std::move(failure.reason);
}

// Pretty JSON onto the stream; a text that is not UTF-8 is the Json error.
Result<void> serialize_into(std::ostream& out, const nlohmann::json& document) {
  try {
    // nlohmann's operator<< takes the stream's width as the indent and resets it, so setw must
    // come directly before the document; without it the output would be compact.
    out << std::setw(k_indent) << document;
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(CliError::json(error.what()));
  }
  return {};
}

// Puts the bytes a producer makes at a path: replacing what is there, or only
// as a new file.
using FilePlacement = std::function<platform::SysResult<bool>(const platform::ByteProducer&)>;

// Writes a document into the buffer; a document that cannot be written as
// JSON is the Json error.
using Serializer = std::function<Result<void>(SinkBuffer&)>;

Serializer serializer_of(const nlohmann::json& document) {
  return [&document](SinkBuffer& buffer) {
    std::ostream out(&buffer);
    return serialize_into(out, document);
  };
}

Serializer serializer_of(const DocumentText& document) {
  return [&document](SinkBuffer& buffer) -> Result<void> {
    // Checked before the first piece, so none of a document that failed to render reaches the
    // sink.
    if (const auto& failure = document.rendering_failure()) return std::unexpected(CliError::json(*failure));
    document.write([&](std::string_view piece) {
      buffer.sputn(piece.data(), static_cast<std::streamsize>(piece.size()));
      // A refusal by the sink is not reported here: the buffer remembers it, and the flush_pending
      // call in write_through sees it.
      return true;
    });
    return {};
  };
}

std::expected<std::uint64_t, DocumentWriteFailure> write_through(const std::filesystem::path& path,
                                                                 const Serializer& serialize,
                                                                 const FilePlacement& place) {
  // Declared outside the producer because the placement's result has no room for a JSON error; the
  // producer leaves it here and answers false.
  std::optional<CliError> serialization;
  std::uint64_t written = 0;
  auto replaced = place([&](const platform::ByteSink& sink) {
    SinkBuffer buffer(sink);
    if (auto serialized = serialize(buffer); !serialized) {
      serialization = std::move(serialized).error();
      return false;
    }
    // A failed piece shows as false here; the file layer holds its reason.
    if (!buffer.flush_pending()) return false;
    // Read after the last flush, so the final, partly filled piece is counted too.
    written = buffer.written();
    return true;
  });
  // The placement's own error is looked at first: if both it and a serialization error are
  // present, the failure is reported as stage write.
  if (!replaced) {
    std::string reason = reason_of(std::move(replaced).error());
    CliError error = CliError::config(fmt::format("could not write {}: {}", path.string(), reason));
    return std::unexpected(DocumentWriteFailure{DocumentWriteFailure::Stage::write, std::move(reason),
                                                std::move(error)});
  }
  if (serialization) {
    std::string reason = serialization->message();
    return std::unexpected(DocumentWriteFailure{DocumentWriteFailure::Stage::serialize, std::move(reason),
                                                std::move(*serialization)});
  }
  return written;
}

template <class Document>
std::expected<std::uint64_t, DocumentWriteFailure> replace_document(const std::filesystem::path& path,
                                                                    const Document& document,
                                                                    platform::LinkRule links) {
  return write_through(path, serializer_of(document), [&](const platform::ByteProducer& produce) {
    return platform::replace_file_streamed(path, produce, links);
  });
}

template <class Document>
std::expected<std::uint64_t, DocumentWriteFailure> make_document(const platform::Directory& folder,
                                                                 std::string_view name,
                                                                 const Document& document) {
  // The joined path serves the error message only; the file is created by name inside the folder
  // already opened.
  return write_through(folder.path() / name, serializer_of(document),
                       [&](const platform::ByteProducer& produce) {
                         return platform::create_file_streamed(folder, name, produce);
                       });
}

template <class Document>
Result<std::uint64_t> replace_document_file(const std::filesystem::path& path, const Document& document) {
  auto written = replace_document(path, document, platform::LinkRule::follow);
  // Drops the stage and the bare reason and keeps the full error, which already names the path.
  if (!written) return std::unexpected(std::move(written.error().error));
  return *written;
}

// The line break after a printed document, and the check that every byte
// went out: a full disk or a closed pipe behind standard output must not pass
// for a finished export.
Result<void> end_printed_document(std::ostream& out) {
  out << '\n';
  // Flushed before the test, since a buffered stream may still hold bytes whose write has not been
  // tried.
  out.flush();
  if (!out) return std::unexpected(CliError::config("could not write the document to standard output"));
  return {};
}

}  // namespace

std::expected<std::uint64_t, DocumentWriteFailure> write_document(const std::filesystem::path& path,
                                                                  const nlohmann::json& document,
                                                                  platform::LinkRule links) {
  return replace_document(path, document, links);
}

std::expected<std::uint64_t, DocumentWriteFailure> create_document(const platform::Directory& folder,
                                                                   std::string_view name,
                                                                   const nlohmann::json& document) {
  return make_document(folder, name, document);
}

Result<std::uint64_t> write_document_file(const std::filesystem::path& path, const nlohmann::json& document) {
  return replace_document_file(path, document);
}

Result<void> print_document(std::ostream& out, const nlohmann::json& document) {
  TRY(serialize_into(out, document));
  return end_printed_document(out);
}

std::expected<std::uint64_t, DocumentWriteFailure> write_document(const std::filesystem::path& path,
                                                                  const DocumentText& document,
                                                                  platform::LinkRule links) {
  return replace_document(path, document, links);
}

std::expected<std::uint64_t, DocumentWriteFailure> create_document(const platform::Directory& folder,
                                                                   std::string_view name,
                                                                   const DocumentText& document) {
  return make_document(folder, name, document);
}

Result<std::uint64_t> write_document_file(const std::filesystem::path& path, const DocumentText& document) {
  return replace_document_file(path, document);
}

Result<void> print_document(std::ostream& out, const DocumentText& document) {
  if (const auto& failure = document.rendering_failure()) return std::unexpected(CliError::json(*failure));
  // Answering true throughout is enough: a stream that has failed ignores further writes and keeps
  // its state until end_printed_document tests it.
  document.write([&](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return true;
  });
  return end_printed_document(out);
}

Result<nlohmann::json> read_document_file(const std::filesystem::path& path) {
  auto bytes = platform::read_regular_file(path);
  if (!bytes) {
    return std::unexpected(CliError::config(
        fmt::format("could not read {}: {}", path.string(), reason_of(std::move(bytes).error()))));
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Tested before parsing, so that bad bytes give the Config error with the path and not the
  // reader's Json error.
  if (!is_valid_utf8(text)) {
    return std::unexpected(CliError::config(
        fmt::format("could not read {}: stream did not contain valid UTF-8", path.string())));
  }
  return json::decode_json<nlohmann::json>(text);
}

}  // namespace korvella::core::portability
