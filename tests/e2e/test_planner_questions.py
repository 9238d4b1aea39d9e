"""The planner's questions before a destructive write, asked on a real terminal, and the
writes that never ask: a scope of this occurrence in any letter case, archiving, and a
calendar change with nothing to change."""
import os
import pty
import select
import subprocess
import time

import pytest

from planner_support import EMAIL, account, applied, cli, kv, writes  # noqa: F401

MONDAY = "2026-06-08"


@pytest.fixture
def planner(sim, cli):
    sim.configure(today=MONDAY)
    return cli


def on_terminal(runner, *args, answer):
    """Runs `korvella` with a terminal as standard input and standard error, waits for the
    question's " [y/N] ", types the answer; (exit code, standard output, what the terminal saw)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), *args], env=runner.env, stdin=slave,
                            stdout=subprocess.PIPE, stderr=slave, close_fds=True)
    os.close(slave)
    seen = b""
    try:
        deadline = time.monotonic() + 30
        while b"[y/N] " not in seen:
            assert time.monotonic() < deadline, seen
            ready, _, _ = select.select([master], [], [], 1)
            if ready:
                seen += os.read(master, 4096)
        os.write(master, answer)
        out = proc.stdout.read()
        code = proc.wait(timeout=60)
        while select.select([master], [], [], 0.2)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        return code, out.decode(), seen.decode()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
        proc.stdout.close()


@pytest.mark.parametrize("answer, deleted", [(b"YES\n", True), (b" y \n", True), (b"\n", False), (b"n\n", False)])
def test_habit_rm_asks_on_a_terminal_and_only_yes_deletes(sim, planner, answer, deleted):
    [habit] = sim.add_habits(EMAIL, [{"name": "Read"}])
    sim.clear_requests()
    code, out, seen = on_terminal(planner, "habit", "rm", habit["id"], answer=answer)
    assert f"Delete habit {habit['id']} and its check-ins? [y/N] " in seen
    if deleted:
        assert code == 0 and '"deleted": true' in out
        assert writes(sim.requests()) == [("DELETE", f"/api/habits/{habit['id']}")]
    else:
        assert (code, out) == (1, "")
        assert "korvella: aborted." in seen.split("[y/N] ", 1)[1]
        assert sim.requests() == [], "a declined question sends nothing, not even a login"


@pytest.mark.parametrize("args, question", [
    (("checkin", "clear", "{habit}", MONDAY), "Clear the check-in for {habit} on 2026-06-08?"),
    (("calendar", "rm", "{block}"), "Delete calendar block {block}?"),
    (("calendar", "manage", "rm", "{calendar}"), "Delete calendar {calendar}? Its blocks move to the default calendar."),
])
def test_each_destructive_write_names_what_it_removes(sim, planner, args, question):
    [habit] = sim.add_habits(EMAIL, [{"name": "Read"}])
    [block] = sim.add_calendar_blocks(EMAIL, [{"title": "Gym", "startsAt": f"{MONDAY}T09:00:00Z",
                                               "endsAt": f"{MONDAY}T10:00:00Z"}])
    [calendar] = sim.add_calendars(EMAIL, [{"name": "Home"}])
    ids = {"habit": habit["id"], "block": block["id"], "calendar": calendar["id"]}
    code, _, seen = on_terminal(planner, *(a.format(**ids) for a in args), answer=b"\n")
    assert code == 1
    assert question.format(**ids) + " [y/N] " in seen


def test_writes_that_never_ask(sim, planner):
    [block] = sim.add_calendar_blocks(EMAIL, [{"title": "Gym", "startsAt": f"{MONDAY}T09:00:00Z",
                                               "endsAt": f"{MONDAY}T10:00:00Z"}])
    [home] = sim.add_calendars(EMAIL, [{"name": "Home", "colorToken": "blue"}])
    # Standard input is a pipe and there is no --yes: a question here would be a refusal
    # (exit code 6). This occurrence in any letter case asks nothing; the scope goes out as
    # typed, for the service to judge.
    sim.clear_requests()
    moved = planner.korvella("calendar", "move", block["id"], "--start", f"{MONDAY}T11:00:00Z",
                             "--end", f"{MONDAY}T12:00:00Z", "--scope", "thisOCCURRENCE", input="Gym\n")
    assert moved.returncode == 1 and moved.stderr.startswith("korvella: api error 400: "), moved.stderr
    [patch] = [r for r in sim.requests() if r["method"] == "PATCH"]
    assert '"recurrenceScope":"thisOCCURRENCE"' in patch["body"]
    sim.clear_requests()
    unchanged = applied(planner.korvella("calendar", "manage", "set", home["id"]))
    assert (unchanged["name"], unchanged["colorToken"]) == ("Home", "blue")
    assert writes(sim.requests()) == [], "nothing to change writes nothing"
    assert applied(planner.korvella("calendar", "manage", "archive", home["id"]))["isArchived"] is True
