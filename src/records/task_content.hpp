#pragma once

#include "crypto/content_documents.hpp"
#include "crypto/crypto_error.hpp"
#include "crypto/secret.hpp"
#include "json/record.hpp"

// The opened content documents of tasks, comments and attachments. The
// documents are the sealing layer's types; how they are read back is declared
// here. Their tables sit in the json namespace, where lookup through json::Tag
// finds them for types of another namespace.
namespace korvella::json {

const RecordTable& record_table(Tag<crypto::TaskContent>);
const RecordTable& record_table(Tag<crypto::CommentContent>);
const RecordTable& record_table(Tag<crypto::AttachmentContent>);

}  // namespace korvella::json

namespace korvella::records {

// Each reads one document standing next in the reader. Text goes straight into
// wiping buffers; keys that a newer client may add are dropped.
json::ReadResult<crypto::TaskContent> deserialize_task_content(json::Reader& reader);
json::ReadResult<crypto::CommentContent> deserialize_comment_content(json::Reader& reader);
json::ReadResult<crypto::AttachmentContent> deserialize_attachment_content(json::Reader& reader);

// The whole opened plaintext as one document; a reading failure is the Format
// error carrying the reading error's text, so that the content counts as not
// opened.
crypto::CryptoResult<crypto::TaskContent> parse_task_content(crypto::ByteView plaintext);
crypto::CryptoResult<crypto::CommentContent> parse_comment_content(crypto::ByteView plaintext);
crypto::CryptoResult<crypto::AttachmentContent> parse_attachment_content(crypto::ByteView plaintext);

}  // namespace korvella::records
