// The JSON reader against arbitrary bytes: as a raw value, compared with an
// independent parser, and as records that between them use every kind of field:
// nested rows, optional records, enums, maps, wiping strings and members
// inherited from a base. Besides crashes and sanitizer reports it stops on a wrong verdict.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "json/record.hpp"
#include "records/attachments.hpp"
#include "records/billing.hpp"
#include "records/calendar_blocks.hpp"
#include "records/content_documents.hpp"
#include "records/habits.hpp"
#include "records/leaf_plan.hpp"
#include "records/planning.hpp"
#include "records/read_materials.hpp"
#include "records/rekey.hpp"
#include "records/sync_changes.hpp"
#include "records/task.hpp"
#include "records/task_relations.hpp"
#include "records/workflow.hpp"

namespace {

using namespace korvella;

[[noreturn]] void fault(const char* what, std::string_view document) {
  std::fprintf(stderr, "%s (%zu bytes)\n", what, document.size());
  std::abort();
}

// An error must point inside the document: a line that exists, a column no
// further than the document is long.
void check_position(const json::JsonReadError& e, std::string_view document) {
  std::size_t lines = 1;
  for (char c : document) lines += c == '\n';
  if (e.message.empty() || e.line < 1 || e.line > lines || e.column > document.size())
    fault("error outside the document", document);
}

// Rejections that the other parser does not make: our nesting allowance and
// our refusal of numbers beyond the range of a double.
bool only_we_refuse(const json::JsonReadError& e) {
  return e.message == "recursion limit exceeded" || e.message == "number out of range";
}

void check_raw(std::string_view document) {
  auto ours = json::read_json_document<nlohmann::json>(document);
  if (!ours) check_position(ours.error(), document);
  // The other parser takes a NUL byte for the end of its input.
  if (document.find('\0') != std::string_view::npos) return;
  bool theirs = nlohmann::json::accept(document);
  if (ours) {
    if (!theirs) fault("accepted what is not JSON", document);
    if (nlohmann::json::parse(document) != *ours) fault("read a different value", document);
    return;
  }
  if (theirs && !only_we_refuse(ours.error())) fault("refused valid JSON", document);
}

template <class T>
void check_record(std::string_view document, json::Dialect dialect = json::Dialect::records) {
  auto ours = json::read_json_document<T>(document, dialect);
  if (!ours) return check_position(ours.error(), document);
  if (document.find('\0') == std::string_view::npos && !nlohmann::json::accept(document))
    fault("read a record from what is not JSON", document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  check_raw(document);
  check_record<std::vector<records::Task>>(document);
  check_record<records::Task>(document);
  check_record<records::TaskRelations>(document);
  check_record<records::AttachmentStorageUrl>(document);
  check_record<records::SyncChanges>(document);
  check_record<records::RekeyBatchResponse>(document);
  check_record<records::TaskContent>(document);
  check_record<records::TaskRelationTask>(document, json::Dialect::arguments);
  check_record<std::vector<records::Habit>>(document);
  check_record<records::CalendarBlockWindow>(document);
  check_record<records::PlanningSummary>(document);
  check_record<records::ResourceReadMaterials>(document);
  check_record<records::ProjectLeafPlan>(document);
  check_record<records::OrganizationBillingResume>(document);
  check_record<records::WorkflowSetDocument>(document);
  return 0;
}
