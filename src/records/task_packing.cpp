/*
 * Packs a task into a compact byte string and rebuilds it. pack_task() runs a Packer and
 * unpack_task() an Unpacker over the same members() lists; the bytes carry no field names, so
 * their meaning rests on the order of visits alone. Texts that recur between tasks go once into a
 * SharedTexts and stand in the bytes as a number, so unpacking needs the table that was filled
 * while packing. packed_leading_texts() reads just the first three texts, without building a Task.
 */
#include "records/task_packing.hpp"

#include "crypto/base64.hpp"

#include <cstring>
#include <type_traits>

namespace korvella::records {
namespace {

// A sealed text: standard base64, kept as the bytes it stands for (three
// quarters of its size) when it is canonical base64, which the strict reader
// gives back exactly as it was; any other text is kept as it is.
template <class Text>
struct Sealed {
  // Refers to the record's own member, so unpacking through the wrapper writes straight into the
  // record.
  Text& text;
};
// Text is deduced with its const: a const record gives the wrapper that Packer accepts, a mutable
// one the wrapper that Unpacker accepts.
template <class Text>
Sealed(Text&) -> Sealed<Text>;

// A member whose text the tasks of one listing often share.
template <class Text>
struct Shared {
  Text& text;
};
template <class Text>
Shared(Text&) -> Shared<Text>;

// A member added to one of these records needs its place in members() below,
// or packing would drop it; the sizes stop the build until it has one.
static_assert(sizeof(Task) == 1104 && sizeof(TaskSummary) == 624 && sizeof(TaskLabel) == 72 &&
                  sizeof(TaskAttachment) == 200,
              "a member of a task record is missing from members()");

// Every member of each record, once, in packing order: both directions walk
// this one list, so they cannot disagree. The id, the due time and the
// creation time lead (packed_leading_texts reads them in place).
template <class T, class Visit>
  requires std::is_same_v<std::remove_const_t<T>, Task>
void members(T& t, Visit&& visit) {
  visit(t.id);
  visit(t.due_at);
  visit(t.created_at);
  visit(Sealed{t.encrypted_content});
  visit(t.content_version);
  visit(t.is_completed);
  visit(t.canceled_at);
  visit(t.duration_minutes);
  visit(Shared{t.project_id});
  visit(Shared{t.project_encrypted_content});
  visit(Shared{t.project_resource_id});
  visit(Shared{t.project_section_id});
  visit(Shared{t.project_section_encrypted_content});
  visit(Shared{t.workflow_state_id});
  visit(Shared{t.task_key_project_id});
  visit(t.task_key_number);
  visit(Shared{t.task_key_encrypted_prefix});
  visit(t.parent_task_id);
  visit(t.resource_id);
  visit(t.resource_kind);
  visit(Shared{t.org_id});
  visit(Shared{t.assignee_user_id});
  visit(Shared{t.assignee_agent_id});
  visit(Shared{t.assignee_display_name});
  visit(t.label_details);
  visit(t.subtasks);
  visit(t.attachments);
  visit(t.subtask_count);
  visit(t.completed_subtask_count);
  visit(t.attachment_count);
  visit(Shared{t.priority});
  visit(t.is_blocked);
  visit(t.recurrence_series_id);
  visit(Shared{t.recurrence_frequency});
  visit(t.recurrence_interval);
  visit(t.recurrence_days_mask);
  visit(t.recurrence_ends_on);
  visit(t.recurrence_count);
  visit(t.recurrence_from_completion);
  visit(t.recurrence_paused);
  visit(t.series_key_epoch);
  visit(t.completed_at);
}

template <class T, class Visit>
  requires std::is_same_v<std::remove_const_t<T>, TaskLabel>
void members(T& t, Visit&& visit) {
  visit(t.id);
  visit(Sealed{t.encrypted_content});
}

template <class T, class Visit>
  requires std::is_same_v<std::remove_const_t<T>, TaskSummary>
void members(T& t, Visit&& visit) {
  // Only the priority and the frequency are shared here; the workflow state, task key and assignee
  // texts, shared in Task, are written out in full.
  visit(t.id);
  visit(Sealed{t.encrypted_content});
  visit(t.content_version);
  visit(t.is_completed);
  visit(t.due_at);
  visit(Shared{t.priority});
  visit(t.is_blocked);
  visit(t.workflow_state_id);
  visit(t.task_key_project_id);
  visit(t.task_key_number);
  visit(t.task_key_encrypted_prefix);
  visit(t.recurrence_series_id);
  visit(Shared{t.recurrence_frequency});
  visit(t.series_key_epoch);
  visit(t.resource_id);
  visit(t.resource_kind);
  visit(t.assignee_user_id);
  visit(t.assignee_agent_id);
  visit(t.assignee_display_name);
  visit(t.sort_order);
  visit(t.created_at);
  visit(t.completed_at);
}

template <class T, class Visit>
  requires std::is_same_v<std::remove_const_t<T>, TaskAttachment>
void members(T& t, Visit&& visit) {
  visit(t.id);
  visit(t.encrypted_content);
  visit(t.content_type);
  visit(t.local_path);
  visit(t.size_bytes);
  visit(t.created_at);
}

// Tells records from plain values, so that record members reach the overloads that walk members().
// Since members() returns void, the check looks at its signature only and never instantiates its
// body with this lambda.
template <class T>
concept Packable = requires(T& t) { members(t, [](auto&) {}); };

class Packer {
 public:
  Packer(SharedTexts& shared, std::string& out) : m_shared(shared), m_out(out) {}

  void operator()(const std::string& text) {
    // The length goes first, so a text may hold any byte and needs no terminator.
    number(text.size());
    m_out += text;
  }
  void operator()(bool value) { m_out += static_cast<char>(value); }
  // A kind takes one byte, so the enum's values must fit in a char.
  void operator()(ResourceKind kind) { m_out += static_cast<char>(kind); }
  template <class Integer>
    requires std::is_integral_v<Integer>
  void operator()(Integer value) {
    if constexpr (std::is_signed_v<Integer>) {
      // Zigzag: small negative numbers stay short too.
      const auto wide = static_cast<std::int64_t>(value);
      // The sign moves to the lowest bit: 0, -1, 1, -2 become 0, 1, 2, 3. For a negative value
      // wide >> 63 is all ones, which flips the shifted bits.
      number((static_cast<std::uint64_t>(wide) << 1) ^ static_cast<std::uint64_t>(wide >> 63));
    } else {
      number(static_cast<std::uint64_t>(value));
    }
  }
  template <class V>
  void operator()(const std::optional<V>& value) {
    (*this)(value.has_value());
    // An absent value is the single byte 0; a present one is the byte 1 and then the value.
    // packed_leading_texts() relies on this form for the due time.
    if (value) (*this)(*value);
  }
  template <class V>
  void operator()(const std::vector<V>& items) {
    number(items.size());
    for (const V& item : items) (*this)(item);
  }
  // 0 for an absent text, 1 for a text kept as it is, 2 for one kept as its bytes.
  void operator()(Sealed<const std::optional<std::string>> member) {
    if (!member.text) {
      m_out += '\0';
      return;
    }
    // "TWFu" decodes to three bytes and packs into five: the form, the length 3 and the bytes.
    // Kept as text it would take six.
    if (auto bytes = crypto::decode_base64(*member.text)) {
      m_out += '\2';
      number(bytes->size());
      m_out.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      return;
    }
    m_out += '\1';
    (*this)(*member.text);
  }
  // 0 for an absent text, else its shared index plus one.
  void operator()(Shared<const std::string> member) { number(m_shared.index_of(member.text) + 1ULL); }
  // An empty text gets an index like any other, so it stays apart from an absent one. 1ULL makes
  // the addition 64 bits wide, so the largest index does not wrap to 0.
  void operator()(Shared<const std::optional<std::string>> member) {
    number(member.text ? m_shared.index_of(*member.text) + 1ULL : 0);
  }
  template <Packable R>
  void operator()(const R& record) {
    members(record, *this);
  }

 private:
  void number(std::uint64_t value) {
    // Seven bits go into each byte, lowest first, and the high bit says that more follow. 300
    // becomes AC 02; values below 128 take one byte and the largest take ten.
    while (value >= 0x80) {
      m_out += static_cast<char>((value & 0x7f) | 0x80);
      value >>= 7;
    }
    m_out += static_cast<char>(value);
  }

  SharedTexts& m_shared;
  std::string& m_out;
};

class Unpacker {
 public:
  // Keeps only the start of the bytes; where the task ends follows from the lengths inside it, so
  // packed must be a whole result of pack_task().
  Unpacker(std::string_view packed, const SharedTexts& shared) : m_at(packed.data()), m_shared(shared) {}

  void operator()(std::string& text) {
    const auto size = static_cast<std::size_t>(number());
    text.assign(m_at, size);
    m_at += size;
  }
  void operator()(bool& value) { value = *m_at++ != 0; }
  void operator()(ResourceKind& kind) { kind = static_cast<ResourceKind>(*m_at++); }
  template <class Integer>
    requires std::is_integral_v<Integer>
  void operator()(Integer& value) {
    const std::uint64_t raw = number();
    if constexpr (std::is_signed_v<Integer>) {
      // Undoes the zigzag: raw 3 gives 1 ^ -1, which is -2.
      value = static_cast<Integer>(static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1));
    } else {
      value = static_cast<Integer>(raw);
    }
  }
  template <class V>
  void operator()(std::optional<V>& value) {
    if (*m_at++ == 0) {
      value.reset();
      return;
    }
    // A value already there is kept and overwritten, so a string can reuse its buffer. Each
    // overload must therefore set its whole target, or old content would remain.
    if (!value) value.emplace();
    (*this)(*value);
  }
  template <class V>
  void operator()(std::vector<V>& items) {
    // Items left from an earlier task stay in place here and are overwritten one by one below.
    items.resize(static_cast<std::size_t>(number()));
    for (V& item : items) (*this)(item);
  }
  void operator()(Sealed<std::optional<std::string>> member) {
    const char form = *m_at++;
    if (form == 0) {
      member.text.reset();
      return;
    }
    if (!member.text) member.text.emplace();
    if (form == 1) {
      (*this)(*member.text);
      return;
    }
    const auto size = static_cast<std::size_t>(number());
    // Encodes the bytes back to base64. This gives the original text because the packer picks this
    // form only for text that the strict reader accepted.
    crypto::assign_base64(ByteView(reinterpret_cast<const std::uint8_t*>(m_at), size), *member.text);
    m_at += size;
  }
  void operator()(Shared<std::string> member) { member.text = m_shared.text(static_cast<std::uint32_t>(number() - 1)); }
  void operator()(Shared<std::optional<std::string>> member) {
    // Takes off the one that the packer added: 1 stands for index 0, and 0 for no text.
    const std::uint64_t index = number();
    if (index == 0) {
      member.text.reset();
    } else {
      member.text = m_shared.text(static_cast<std::uint32_t>(index - 1));
    }
  }
  template <Packable R>
  void operator()(R& record) {
    members(record, *this);
  }

  std::uint64_t number() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      // Unsigned, since a plain char may be signed and would then turn negative for bytes from
      // 0x80 up, passing the end test below too early.
      const auto byte = static_cast<unsigned char>(*m_at++);
      // Widened before the shift, because an int cannot be shifted by 35, which the sixth byte
      // needs.
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if (byte < 0x80) return value;
    }
  }
  std::string_view text() {
    const auto size = static_cast<std::size_t>(number());
    // A view into the packed bytes, valid only as long as they are.
    const std::string_view view(m_at, size);
    m_at += size;
    return view;
  }
  bool flag() { return *m_at++ != 0; }

 private:
  const char* m_at;
  const SharedTexts& m_shared;
};

}  // namespace

std::uint32_t SharedTexts::index_of(std::string_view text) {
  if (const auto found = m_index.find(text); found != m_index.end()) return found->second;
  // Taken before the text is added, so it is the new text's position: the first text gets 0, the
  // next different one 1, and a repeat of the first gets 0 again.
  const auto index = static_cast<std::uint32_t>(m_texts.size());
  // The key is made from the stored text, not from the caller's view, which may end sooner.
  m_index.emplace(m_texts.emplace_back(text), index);
  return index;
}

void pack_task(const Task& task, SharedTexts& shared, std::string& out) {
  // Appends to out without clearing it and writes no total length, so a caller that packs several
  // tasks into one string must note where each starts.
  Packer pack(shared, out);
  pack(task);
}

void unpack_task(std::string_view packed, const SharedTexts& shared, Task& task) {
  // shared must still hold the texts at the indexes they had when the task was packed.
  Unpacker unpack(packed, shared);
  unpack(task);
}

PackedLeadingTexts packed_leading_texts(std::string_view packed) {
  // The Unpacker needs some table, but none of the three leading texts is a shared one, so an
  // empty table is never looked into.
  static const SharedTexts k_none;
  Unpacker read(packed, k_none);
  PackedLeadingTexts texts;
  texts.id = read.text();
  // With the id "a1" and no due time the bytes begin 02 'a' '1' 00, and the creation time follows
  // at once. Moving or wrapping one of the first three visits of Task in members() would break
  // these reads.
  if (read.flag()) texts.due_at = read.text();
  texts.created_at = read.text();
  return texts;
}

}  // namespace korvella::records
