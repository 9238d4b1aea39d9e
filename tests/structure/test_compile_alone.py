"""scripts/compile_alone, on a small tree of its own: a touched file that uses what only another
file of its batch included fails, what the change did not touch is not compiled, and a touched
header is compiled alone and with the source of its name."""
import json
import pathlib
import shutil
import subprocess

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "compile_alone"


def git(tree, *args):
    subprocess.run(["git", "-C", str(tree), *args], check=True, capture_output=True)


def write(tree, path, text):
    (tree / path).parent.mkdir(parents=True, exist_ok=True)
    (tree / path).write_text(text, encoding="utf-8")


def tree_with_one_commit(tmp_path):
    """A repository with the script, a configured build folder whose commands compile the library
    with plain g++, and two files of one area, committed on main."""
    tree = tmp_path / "tree"
    (tree / "scripts").mkdir(parents=True)
    shutil.copy(SCRIPT, tree / "scripts" / "compile_alone")
    build = tree / "build"
    build.mkdir()
    command = f"g++ -std=c++23 -I{tree}/src -o CMakeFiles/korvella_core.dir/Unity/unity_0.cxx.o -c unity_0.cxx"
    (build / "compile_commands.json").write_text(json.dumps([{"directory": str(build), "command": command,
                                                             "file": "unity_0.cxx"}]))
    write(tree, ".gitignore", "/build/\n")
    write(tree, "src/names/names.hpp", "#pragma once\n#include <map>\n#include <string>\n"
                                       "using Names = std::map<std::string, int>;\n")
    write(tree, "src/names/count.cpp", '#include "names/names.hpp"\nint count(const Names& n) { return n.size(); }\n')
    write(tree, "src/other/old.cpp", "int old() { return undeclared(); }\n")  # broken, but not touched
    git(tree, "init", "-q", "-b", "main")
    git(tree, "-c", "user.name=t", "-c", "user.email=t@example.com", "add", ".")
    git(tree, "-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "-m", "start")
    git(tree, "checkout", "-q", "-b", "work")
    return tree, build


def run(tree, build, *args):
    return subprocess.run([str(tree / "scripts" / "compile_alone"), str(build), *args], capture_output=True,
                          text=True)


def test_a_touched_file_that_leans_on_another_files_include_fails_and_untouched_ones_are_left(tmp_path):
    tree, build = tree_with_one_commit(tmp_path)
    # Beside names.hpp in a batch this compiles; alone it does not know std::map.
    write(tree, "src/names/merge.cpp", "#include <string>\nstd::map<std::string, int> merged() { return {}; }\n")
    r = run(tree, build)
    assert r.returncode == 1, r.stdout + r.stderr
    assert "src/names/merge.cpp" in r.stderr and "src/other/old.cpp" not in r.stderr, r.stderr
    assert r.stderr.endswith("do not compile on their own (each file must include what it uses): "
                             "src/names/merge.cpp\n"), r.stderr

    write(tree, "src/names/merge.cpp", '#include "names/names.hpp"\nNames merged() { return {}; }\n')
    r = run(tree, build)
    assert (r.returncode, r.stdout) == (0, "compile_alone: 1 files compile on their own\n"), r.stderr


def test_a_touched_header_is_compiled_alone_and_with_the_source_of_its_name(tmp_path):
    tree, build = tree_with_one_commit(tmp_path)
    write(tree, "src/names/count.hpp", "#pragma once\nint count(const Names& n);\n")
    write(tree, "src/names/count.cpp", '#include "names/count.hpp"\n#include "names/names.hpp"\n'
                                       "int count(const Names& n) { return n.size(); }\n")
    git(tree, "add", ".")
    git(tree, "-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "-m", "count")
    r = run(tree, build)
    assert r.returncode == 1, r.stdout + r.stderr
    assert r.stderr.endswith(": src/names/count.cpp src/names/count.hpp\n"), r.stderr

    write(tree, "src/names/count.hpp", '#pragma once\n#include "names/names.hpp"\nint count(const Names& n);\n')
    r = run(tree, build)
    assert (r.returncode, r.stdout) == (0, "compile_alone: 2 files compile on their own\n"), r.stderr
    # Every file, the untouched broken one too.
    r = run(tree, build, "--all")
    assert r.returncode == 1 and r.stderr.endswith(": src/other/old.cpp\n"), r.stderr
