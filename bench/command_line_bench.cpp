// What parsing a command line costs, and that it does not grow with the size of
// the command tree: only the commands named on the line are built.
#include <benchmark/benchmark.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/command_tree.hpp"

namespace {

using namespace korvella;
using namespace korvella::cli;

// Eight options, o0 to o7, give each generated command a field per option; a value not given on
// the line can stay nullopt.
struct BenchArgs {
  std::optional<std::string> o0, o1, o2, o3, o4, o5, o6, o7;
};
// Indexed by the option loop in large_tree(), so entry a is the field that option a fills; the
// table must hold at least as many entries as that loop has rounds.
constexpr std::optional<std::string> BenchArgs::*k_fields[] = {&BenchArgs::o0, &BenchArgs::o1, &BenchArgs::o2,
                                                               &BenchArgs::o3, &BenchArgs::o4, &BenchArgs::o5,
                                                               &BenchArgs::o6, &BenchArgs::o7};

ExitResult noop(const GlobalArgs&, const BenchArgs&) { return 0; }

// A tree the size of the full program: 24 groups of 6 commands with 8 options each.
const CommandSpec& large_tree() {
  // One pool of names cut into ranges: 0 to 23 name the groups, 24 to 29 the commands and 30 to 37
  // the options. Being static and built before the tree, it also outlives it.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < 48; ++i) n.push_back("name" + std::to_string(i));
    return n;
  }();
  static const CommandSpec tree = [] {
    CommandSpec root = define_cli();
    for (int g = 0; g < 24; ++g) {
      CommandSpec group{.name = names[g], .about = "a group"};
      for (int c = 0; c < 6; ++c) {
        CommandSpec leaf{.name = names[24 + c], .about = "a command", .handler = &noop};
        for (int a = 0; a < 8; ++a)
          leaf.args.push_back(ArgSpec{.id = names[30 + a], .field = k_fields[a], .help = "an option"});
        group.subcommands.push_back(leaf);
      }
      root.subcommands.push_back(group);
    }
    return root;
  }();
  return tree;
}

void parse_line(benchmark::State& state, const CommandSpec& root, const std::vector<std::string>& args) {
  for (auto _ : state) {
    // Fresh streams each round keep output from piling up across iterations; making them is part
    // of the measured time.
    std::ostringstream out;
    std::ostringstream err;
    auto outcome = parse_command_line(root, "0.0.0", args, out, err);
    benchmark::DoNotOptimize(outcome);
  }
}

// The tree is built once, before the timed loop, and the temporary lives until parse_line returns.
void BM_Version(benchmark::State& state) { parse_line(state, define_cli(), {"--version"}); }
void BM_LeafInLargeTree(benchmark::State& state) {
  // Names the last group and its last command, then the first and last options, one with a
  // separate value and one joined by an equals sign.
  parse_line(state, large_tree(), {"--json", "name23", "name29", "--name30", "x", "--name37=y"});
}
void BM_DefineCli(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(define_cli());
}

BENCHMARK(BM_Version);
BENCHMARK(BM_LeafInLargeTree);
BENCHMARK(BM_DefineCli);

}  // namespace
