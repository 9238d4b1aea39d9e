"""The program entry: version, help and usage errors, as a user meets them."""
import fcntl
import os
import pty
import re
import struct
import subprocess
import termios
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import KORVELLA

VERSION_LINE = r"korvella 0\.1\.68 \([0-9a-f]{12}, \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\)\n"
ABOUT = "Korvella zero-knowledge CLI + local MCP server"


@pytest.mark.parametrize("flag", ["--version", "-V"])
def test_version_prints_on_stdout_and_exits_zero(korvella, flag):
    r = korvella(flag)
    assert r.returncode == 0
    assert re.fullmatch(VERSION_LINE, r.stdout)
    assert r.stderr == ""


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["help"]])
def test_help_prints_on_stdout_and_exits_zero(korvella, args):
    r = korvella(*args)
    assert r.returncode == 0
    assert r.stdout.startswith(ABOUT + "\n")
    assert "Usage: korvella" in r.stdout
    assert "--content-file <PATH>" in r.stdout
    assert r.stderr == ""


def test_help_lists_the_global_flags_in_order(korvella):
    out = korvella("--help").stdout
    flags = ["--json", "--dry-run", "--yes", "--quiet", "--api-url <URL>", "--email <EMAIL>",
             "--agent <AGENT_ID>", "--content-file <PATH>", "--help", "--version"]
    positions = [out.index(f) for f in flags]
    assert positions == sorted(positions)
    assert "API base URL (overrides KORVELLA_API_URL)" in out


def test_bare_call_prints_help_on_stderr_and_exits_two(korvella):
    r = korvella()
    assert r.returncode == 2
    assert r.stdout == ""
    assert r.stderr == korvella("--help").stdout


@pytest.mark.parametrize("args,fragment", [
    (["frobnicate"], "frobnicate"),
    (["--frobnicate"], "--frobnicate"),
    (["--json"], "a subcommand is required but one was not provided"),
    (["--api-url"], "--api-url <URL>"),
    (["--json=1"], "--json"),
    (["help", "frobnicate"], "frobnicate"),
])
def test_usage_errors_exit_two_with_the_message_on_stderr(korvella, args, fragment):
    r = korvella(*args)
    assert r.returncode == 2
    assert r.stdout == ""
    assert r.stderr.startswith("error: ")
    assert fragment in r.stderr
    assert "korvella: " not in r.stderr  # usage errors are the parser's, not an error line


def test_help_lists_the_top_level_commands_in_definition_order(korvella):
    out = korvella("--help").stdout
    section = out[out.index("\nCommands:\n") + len("\nCommands:\n"):out.index("\n\nOptions:")]
    names = [line.split()[0] for line in section.splitlines() if line.startswith("  ") and line[2] != " "]
    assert names == ["mcp", "auth", "task", "search", "project", "label", "category", "habit", "calendar",
                     "checkin", "planning", "automation", "account", "agent", "share", "shared", "export",
                     "import", "maint", "self-update", "org", "help"]


def test_project_section_rm_help_describes_its_arguments(korvella):
    r = korvella("project", "section", "rm", "--help")
    assert r.returncode == 0, r.stderr
    rows = [" ".join(line.split()) for line in r.stdout.splitlines()]
    for row in ("<PROJECT_ID> The project id (UUID)",
                "<SECTION_ID> The section id to remove",
                "--to-general Move assigned tasks to the project's General bucket",
                "--move-to <SECTION_ID> Move assigned tasks to another retained section id"):
        assert row in rows, r.stdout


NOT_A_VALUE = "unexpected argument '{0}' found; to pass it as a value, join it to its option (--option={0}) " \
              "or put it after '--'"


@pytest.mark.parametrize("args,message", [
    (["task", "add"], "the following required argument was not provided: --project <PROJECT>"),
    (["task", "reorder"], "the following required arguments were not provided: <PARENT> <SUBTASK_ID>..."),
    (["task", "reorder", "P"], "the following required argument was not provided: <SUBTASK_ID>..."),
    # An argument that is not UTF-8 (os.fsencode writes \udcff as the byte 0xff).
    (["search", "x", "--type", "ta\udcffsk"],
     "invalid value 'ta\ufffdsk' for '--type <TYPE>'\n  [possible values: task, project, label, category, habit, "
     "calendar]"),
    (["org", "billing", "seats", "O", "--seats", "-2"], NOT_A_VALUE.format("-2")),
    (["token", "--help"], "the subcommand 'token' wasn't recognized"),
    (["token", "help"], "the subcommand 'token' wasn't recognized"),
])
def test_usage_errors_name_what_is_wrong(korvella, args, message):
    r = korvella(*args)
    assert (r.returncode, r.stdout) == (2, "")
    assert r.stderr.startswith(f"error: {message}\n\nUsage: korvella "), r.stderr


# A word that writes "hi" to the terminal's clipboard (OSC 52) and one that clears the screen.
CLIPBOARD = "\x1b]52;c;aGk=\x07"
CLEAR = "\x1b[2J\x1b[H"


@pytest.mark.parametrize("args,shown", [
    ([CLIPBOARD], "the subcommand ']52;c;aGk=' wasn't recognized"),
    (["task", CLIPBOARD], "the subcommand ']52;c;aGk=' wasn't recognized"),
    (["help", "task", CLEAR], "the subcommand '[2J[H' wasn't recognized"),
    (["search", "x", "--type", CLEAR], "invalid value '[2J[H' for '--type <TYPE>'"),
    (["task", "list", "--" + CLIPBOARD], "]52;c;aGk="),
])
def test_usage_errors_print_the_words_typed_cleaned(korvella, args, shown):
    r = korvella(*args)
    assert (r.returncode, r.stdout) == (2, "")
    assert r.stderr.startswith("error: ") and shown in r.stderr, repr(r.stderr)
    assert "\x1b" not in r.stderr and "\x07" not in r.stderr, repr(r.stderr)


HELP_PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "help_pages")
# Help pages as a pipe or a file receives them: each declared text on the lines it was written
# with, whatever terminal the command was started from. The bare group prints on standard error.
PIPED_PAGES = {
    "korvella": ["--help"],
    "korvella_task": ["task"],
    "korvella_task_add": ["task", "add", "--help"],
    "korvella_share_task": ["share", "task", "--help"],
    "korvella_mcp": ["mcp", "--help"],
}


def expected_page(name):
    with open(os.path.join(HELP_PAGES, name + ".txt"), encoding="utf-8") as f:
        return f.read()


def on_terminal(env, args, columns):
    """Runs korvella with standard output and error on a terminal of `columns` columns."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.ONLCR  # line breaks as the program wrote them
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    with subprocess.Popen([KORVELLA, *args], stdin=subprocess.DEVNULL, stdout=slave, stderr=slave,
                          env=env) as proc:
        os.close(slave)
        chunks = []
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's other side closed
                break
            if not chunk:
                break
            chunks.append(chunk)
        code = proc.wait(timeout=60)
    os.close(master)
    return code, b"".join(chunks).decode()


@pytest.mark.parametrize("name", PIPED_PAGES)
def test_piped_help_is_the_declared_page(korvella, name):
    r = korvella(*PIPED_PAGES[name])
    assert r.stdout + r.stderr == expected_page(name)


@pytest.mark.parametrize("columns,page", [(60, "korvella_share_task"), (80, "korvella_task_add"),
                                          (120, "korvella_task")])
def test_help_on_a_terminal_is_wrapped_to_its_width_between_words(env, columns, page):
    for name in ("korvella", page):
        code, shown = on_terminal(env, PIPED_PAGES[name], columns)
        assert code == (2 if name == "korvella_task" else 0)
        declared = expected_page(name)
        assert shown.split() == declared.split(), "a word was broken, lost or changed"
        assert len(shown.splitlines()) > len(declared.splitlines())
        for line in shown.splitlines():
            # Wider only where one word alone fills the line after its indentation.
            assert len(line) <= columns or " " not in line.strip(), line


def subcommands(page):
    """The names the "Commands:" section of a help page lists, `help` left out."""
    if "\nCommands:\n" not in page:
        return []
    section = page.split("\nCommands:\n", 1)[1].split("\n\n", 1)[0]
    names = [m.group(1) for m in re.finditer(r"^  (\S+)", section, re.M)]
    return [n for n in names if n != "help"]


def every_command_path(env):
    """Each command path of the tree, the root first, found from the help pages themselves."""
    paths, todo = [], [[]]
    with ThreadPoolExecutor(4) as pool:
        while todo:
            pages = pool.map(lambda path: on_terminal(env, [*path, "--help"], 80), todo)
            found = []
            for path, (code, page) in zip(todo, pages):
                assert code == 0, (path, page)
                paths.append((path, page))
                found += [[*path, name] for name in subcommands(page)]
            todo = found
    return paths


def test_no_help_line_is_wider_than_a_terminal_of_60_or_80_columns(env):
    paths = every_command_path(env)
    assert len(paths) > 100 and ["share", "link", "create"] in [p for p, _ in paths]
    with ThreadPoolExecutor(4) as pool:
        narrow = dict(zip(map(tuple, (p for p, _ in paths)),
                          pool.map(lambda item: on_terminal(env, [*item[0], "--help"], 60)[1], paths)))
    for path, wide in paths:
        for columns, page in ((60, narrow[tuple(path)]), (80, wide)):
            too_wide = [line for line in page.splitlines() if len(line) > columns]
            assert too_wide == [], (" ".join(path), columns, too_wide)


def test_a_terminal_that_does_not_say_its_width_gets_the_declared_page(env):
    assert on_terminal(env, ["--help"], 0) == (0, expected_page("korvella"))
