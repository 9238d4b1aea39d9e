// Drives the content readers and the confirmation gate in a real process, so
// the end-to-end tests can feed them real pipes, files and pseudo-terminals
// before the commands that use them exist.
//
//   content_probe title|optional-title|field|relation-label|confirm
//       [--content-file PATH] [--command TEXT] [--field TEXT]
//       [--dry-run] [--yes] [--destructive] [--question TEXT]
//
// Prints the result as one JSON line on standard output; an error prints
// "korvella: {}" on standard error and exits 6 for a configuration error.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "cli/confirmation_gate.hpp"
#include "cli/content_input.hpp"

namespace {

using namespace korvella;
using nlohmann::json;

// The defaults let a test pass only the options it cares about. An absent `content_file` reaches
// the readers as an empty optional.
struct ProbeArgs {
  std::string mode;
  std::optional<std::filesystem::path> content_file;
  std::string command = "task add";
  std::string field = "body";
  std::string question = "Delete task 1?";
  bool dry_run = false;
  bool yes = false;
  bool destructive = false;
};

// Gives nothing when the mode is missing or an argument is not understood, which `main` answers
// with the usage line and exit code 2. The mode's own spelling is not checked here; `run` rejects
// an unknown one.
std::optional<ProbeArgs> parse(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  ProbeArgs args;
  args.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A value option that comes last falls through to the rejection below, so `++i` cannot run
    // past the arguments. The next argument is taken as it stands: `--command --yes` sets the
    // command to "--yes" and leaves `yes` false.
    const bool has_value = i + 1 < argc;
    if (arg == "--dry-run") {
      args.dry_run = true;
    } else if (arg == "--yes") {
      args.yes = true;
    } else if (arg == "--destructive") {
      args.destructive = true;
    } else if (arg == "--content-file" && has_value) {
      args.content_file = argv[++i];
    } else if (arg == "--command" && has_value) {
      args.command = argv[++i];
    } else if (arg == "--field" && has_value) {
      args.field = argv[++i];
    } else if (arg == "--question" && has_value) {
      args.question = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return args;
}

// Absent details are printed as null, so a test can tell them from details that are present but
// empty.
json title_json(const cli::TitleContent& content) {
  return {{"title", content.title.view()},
          {"details", content.details ? json(content.details->view()) : json(nullptr)}};
}

// Errors of any kind other than configuration exit with 1.
int fail(const CliError& error) {
  std::cerr << "korvella: " << error.display() << '\n';
  return error.kind() == CliError::Kind::Config ? 6 : 1;
}

// Returns the success exit code, so that `run` can print and finish in one expression.
int print(const json& value) {
  std::cout << value.dump() << '\n';
  return 0;
}

const char* decision_name(cli::ConfirmDecision decision) {
  switch (decision) {
    case cli::ConfirmDecision::Proceed:
      return "Proceed";
    case cli::ConfirmDecision::DryRun:
      return "DryRun";
    case cli::ConfirmDecision::Declined:
      return "Declined";
  }
  // Reached only by a value outside the listed decisions. With no default case in the switch, a
  // compiler can warn when a new decision is not handled.
  return "";
}

int run(const ProbeArgs& args) {
  if (args.mode == "title") {
    const auto content = cli::read_title_content(args.content_file, args.command);
    return content ? print(title_json(*content)) : fail(content.error());
  }
  if (args.mode == "optional-title") {
    // The result has two layers: the outer one holds a read error, the inner one is empty when
    // there is no title content. The latter is a success and prints `null`.
    const auto content = cli::read_optional_title_content(args.content_file);
    if (!content) return fail(content.error());
    return print(*content ? title_json(**content) : json(nullptr));
  }
  if (args.mode == "field" || args.mode == "relation-label") {
    // Both readers take the same arguments and share one output form, so only the call differs
    // between the two modes.
    const auto text = args.mode == "field"
                          ? cli::read_content_field(args.content_file, args.command, args.field)
                          : cli::read_relation_label_content(args.content_file, args.command, args.field);
    return text ? print({{"text", text->view()}}) : fail(text.error());
  }
  if (args.mode == "confirm") {
    const auto decision = cli::confirm_destructive(args.dry_run, args.yes, args.destructive, args.question);
    if (!decision) return fail(decision.error());
    // A declined confirmation takes its exit code from `finish_declined` and skips the decision
    // JSON, so only the other decisions are printed by the line below.
    if (*decision == cli::ConfirmDecision::Declined) return cli::finish_declined();
    return print({{"decision", decision_name(*decision)}});
  }
  std::cerr << "content_probe: unknown mode " << args.mode << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = parse(argc, argv);
  if (!args) {
    std::cerr << "usage: content_probe MODE [options]\n";
    return 2;
  }
  return run(*args);
}
