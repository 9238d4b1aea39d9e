"""What the task commands refuse, with their exact texts and exit codes, and where each
refusal falls: a usage error or a missing piece of content stops before any request, a
missing confirmation before the login, and the service's and the operations' refusals
before anything is written."""
import os

import pytest

from task_cli_support import EMAIL, NO_TTY, cli, writes  # noqa: F401
from auth_support import account, kv  # noqa: F401

CONFIG = "korvella: configuration error: "


@pytest.fixture
def home(sim, account):
    return sim.create_project(EMAIL, name="Home")["record"]["id"]


@pytest.fixture
def task(sim, home):
    return sim.add_tasks(EMAIL, tasks=[{"projectId": home, "content": {"title": "Existing"}}])[0]["id"]


def refused(result, code, stderr):
    assert (result.returncode, result.stderr) == (code, stderr), (result.returncode, result.stderr)
    assert result.stdout == ""


def test_task_add_without_a_project_is_a_usage_error_before_anything_is_read_or_sent(sim, cli):
    sim.clear_requests()
    result = cli.korvella("task", "add", input="A title\n")
    assert result.returncode == 2 and "--project" in result.stderr and "PROJECT" in result.stderr
    assert sim.requests() == []


@pytest.mark.parametrize("line,stdin,stderr", [
    (["task", "add", "--project", "P"], None,
     "task add requires a title from --content-file or stdin (e.g. `echo \"Buy milk\" | korvella task add`); "
     "content is never a command argument"),
    (["task", "comment", "add", "T"], "  \n\n",
     "task comment add requires body from --content-file or stdin; content is never a command argument"),
    (["task", "comment", "set", "T", "C"], None,
     "task comment set requires body from --content-file or stdin; content is never a command argument"),
    (["task", "relation", "add", "S", "T", "--kind", "CUSTOM"], None,
     "task relation add requires custom label from --content-file or stdin; content is never a command argument"),
    (["task", "attach", "add", "T", "--file", "/", "--dry-run"], None,
     "attachment file path must include a file name"),
    (["task", "attach", "add", "T", "--file", "no-such-file"], None,
     "could not read attachment file: "),
    (["task", "set", "T", "--scope", "EntireSeries"], "New title\n", NO_TTY[len(CONFIG):-1]),
    # A scope the client does not know is no reason to refuse it, but it may reach beyond one occurrence.
    (["task", "set", "T", "--scope", "all"], "New title\n", NO_TTY[len(CONFIG):-1]),
])
def test_missing_content_and_refused_arguments_stop_before_the_login(sim, cli, line, stdin, stderr):
    sim.clear_requests()
    result = cli.korvella(*line, input=stdin)
    assert result.returncode == 6, result.stderr
    assert result.stderr.startswith(CONFIG + stderr), result.stderr
    assert sim.requests() == []


@pytest.mark.parametrize("line", [
    ["task", "rm", "T"],
    ["task", "repair-recurrence", "T", "--from", "S"],
    ["task", "comment", "rm", "T", "C"],
    ["task", "relation", "rm", "T", "R"],
    ["task", "attach", "rm", "T", "A"],
])
def test_destructive_commands_need_yes_when_stdin_is_piped(sim, cli, line):
    sim.clear_requests()
    refused(cli.korvella(*line, input="y\n"), 6, NO_TTY)
    assert sim.requests() == []


def test_an_attachment_is_read_only_from_a_regular_file(sim, cli, task, tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    sim.clear_requests()
    result = cli.korvella("task", "attach", "add", task, "--file", str(fifo), timeout=20)
    assert result.returncode == 6 and result.stderr.startswith(CONFIG + "could not read attachment file: ")
    assert sim.requests() == []


def test_the_operations_refusals_write_nothing(sim, cli, home, task):
    other = sim.create_project(EMAIL, name="Elsewhere")["record"]["id"]
    shared = sim.create_project(EMAIL, name="Team", shared=True)["record"]["id"]
    stranger = "0191f2c4-0000-7000-8000-000000000000"
    cases = [
        (["task", "add", "--project", stranger], f"korvella: refused: project {stranger} is not accessible\n"),
        (["task", "add", "--project", other, "--parent", task],
         f"korvella: refused: the parent task {task} is in a different project ({home}) than the one you gave "
         f"(--project {other}); nesting under it would cross projects. Create the task in the parent's project, "
         "or move it from the web \u2014 the assistant will not file a task under a foreign-project parent.\n"),
        (["task", "add", "--project", shared, "--recur", "Daily"],
         "korvella: refused: shared tasks cannot use recurrence\n"),
        (["task", "repair-recurrence", task, "--from", task, "--yes"],
         "korvella: refused: the target task is not part of a recurring series\n"),
    ]
    for line, stderr in cases:
        sim.clear_requests()
        refused(cli.korvella(*line, input="New task\n"), 1, stderr)
        assert writes(sim.requests()) == [], line


def test_unknown_ids_end_with_the_services_404(sim, cli, task):
    stranger = "0191f2c4-0000-7000-8000-000000000000"
    result = cli.korvella("task", "get", stranger)
    assert result.returncode == 4 and result.stderr.startswith("korvella: api error 404: ")
    missing = cli.korvella("task", "attach", "get", task, stranger, "--out", "unused")
    refused(missing, 4, "korvella: api error 404: attachment not found\n")
    assert not os.path.exists("unused")
