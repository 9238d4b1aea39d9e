"""Reads never depend on writing the trust files. In a configuration folder its user made
read-only (mode 0500, its files 0400), reads, and writes that make no key, check what the files hold, answer, and
say once that the keys they opened are not remembered, through the command line and the MCP
server alike; a first share, which must note the key it makes, stops before its first request
with the file's error. Root writes whatever the mode says, so the programs run as uid 65534 in a
folder that user owns."""
import json
import os
import shutil
import subprocess
import tempfile

import pytest

from auth_support import kv  # noqa: F401
from task_cli_support import APPLIED
from trust_support import EMAIL, MARK, NINA, Device, launch, people, sent_nothing, share  # noqa: F401

NOBODY = 65534
KORVELLA = os.environ.get("KORVELLA_BIN", "korvella")
KORVELLA_MCP = os.environ.get("KORVELLA_MCP_BIN", "korvella-mcp")


@pytest.fixture
def read_only(kv):
    """Machines whose folder becomes read-only: `read_only(email)` is a Device set up as root;
    `lock(device)` hands its folder to uid 65534 with mode 0500 (its files 0400), and
    `run(device, ...)` runs the command as that user."""
    base = tempfile.mkdtemp(prefix="korvella-read-only-")
    os.chmod(base, 0o711)  # the folders under it are reachable by uid 65534, and only theirs

    class ReadOnly:
        def __call__(self, email):
            return Device(kv, os.path.join(base, email.split("@")[0]), email)

        @staticmethod
        def lock(device):
            for folder, dirs, files in os.walk(device.config):
                for name in [folder] + [os.path.join(folder, f) for f in dirs + files]:
                    os.lchown(name, NOBODY, NOBODY)
                # As a read-only mount leaves them: an owner may still write a file of a
                # folder made 0500, and the ledger takes new keys at its end.
                for name in files:
                    os.chmod(os.path.join(folder, name), 0o400)
            os.chmod(device.config, 0o500)

        @staticmethod
        def run(device, *args, program=KORVELLA, input=None):
            return subprocess.run([program, *args], env=dict(device.env, HOME=base), user=NOBODY, group=NOBODY,
                                  input=input, capture_output=True, text=True, timeout=120,
                                  stdin=None if input is not None else subprocess.DEVNULL)

    yield ReadOnly()
    shutil.rmtree(base)


def not_remembered(device, name="advanced-key-epochs"):
    return (f"korvella: could not update {device.file(name)} (Permission denied); the keys this command opened are "
            "not remembered\n")


def test_reads_and_writes_that_make_no_key_answer_and_say_once_what_is_not_remembered(sim, people, launch,
                                                                                     read_only):
    ada, mark = people[EMAIL], read_only(MARK)
    share(sim, ada, launch, MARK)
    # Mark's machine pins the grant's owner and notes the keys it opens.
    assert mark.run("--json", "task", "list", "--project", launch).returncode == 0
    read_only.lock(mark)
    # A new epoch of the project and a task of its own, which Mark's machine opens from now on.
    ada.applied("--yes", "share", "revoke", share(sim, ada, launch, NINA)["id"])
    added = ada.applied("task", "add", "--project", launch, input="Added later\n")

    reads = [("--json", "task", "list", "--project", launch), ("--json", "task", "get", added["id"]),
             ("--json", "search", "later"), ("--json", "project", "list"), ("export", "--plaintext")]
    for args in reads:
        r = read_only.run(mark, *args)
        # An export says first what it writes in the clear.
        said = r.stderr[r.stderr.index("\n") + 1:] if args[0] == "export" else r.stderr
        assert (r.returncode, said) == (0, not_remembered(mark)), (args, r.stderr)
        assert ("Launch" if args[1] == "project" else "Added later") in r.stdout, args
    writes = [(("task", "comment", "add", added["id"]), "A comment\n"),
              (("task", "add", "--project", launch), "Mark's task\n"),
              (("task", "set", added["id"]), "Renamed by Mark\n")]
    for args, text in writes:
        r = read_only.run(mark, *args, input=text)
        assert (r.returncode, r.stderr) == (0, not_remembered(mark) + APPLIED), args
    titles = [t["title"] for t in json.loads(ada.run("--json", "task", "list", "--project", launch).stdout)]
    assert sorted(titles) == ["Mark's task", "Plan the launch", "Renamed by Mark"]

    # The MCP server answers both listings, and says it once for each call.
    host = "".join(json.dumps(m) + "\n" for m in (
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "t", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "list_tasks", "arguments": {}}},
        {"jsonrpc": "2.0", "id": 3, "method": "tools/call", "params": {"name": "list_projects", "arguments": {}}}))
    served = read_only.run(mark, program=KORVELLA_MCP, input=host)
    assert served.returncode == 0, served.stderr
    answers = {m["id"]: m["result"] for m in map(json.loads, served.stdout.splitlines()) if m.get("id") in (2, 3)}
    assert [answers[i].get("isError", False) for i in (2, 3)] == [False, False], answers
    assert "Renamed by Mark" in answers[2]["content"][0]["text"]
    assert served.stderr.count(not_remembered(mark)) == 2, served.stderr


def mcp_host(*calls):
    return "".join(json.dumps(m) + "\n" for m in (
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "t", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        *({"jsonrpc": "2.0", "id": i, "method": "tools/call", "params": {"name": name, "arguments": {}}}
          for i, name in enumerate(calls, start=2))))


def test_an_identity_this_folder_never_noted_is_only_not_remembered(sim, people, launch, read_only):
    """A folder an earlier build wrote holds no note of the account's own identity: the MCP start
    that would note it says it cannot and serves, rather than report the key unpublished."""
    ada, mark = people[EMAIL], read_only(MARK)
    share(sim, ada, launch, MARK)
    assert mark.run("--json", "task", "list", "--project", launch).returncode == 0
    os.remove(mark.file("own-sharing-keys"))
    read_only.lock(mark)
    served = read_only.run(mark, program=KORVELLA_MCP, input=mcp_host("list_projects"))
    assert served.returncode == 0, served.stderr
    answer = next(m["result"] for m in map(json.loads, served.stdout.splitlines()) if m.get("id") == 2)
    assert not answer.get("isError", False) and "Launch" in answer["content"][0]["text"], answer
    assert not_remembered(mark, "own-sharing-keys") in served.stderr, served.stderr
    assert "sharing key" not in served.stderr, served.stderr


def test_a_first_share_that_cannot_note_the_key_it_makes_stops_before_its_first_request(sim, people, read_only):
    ada = read_only(EMAIL)
    first, second = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "First"}}, {"content": {"title": "Second"}}])
    ada.applied("share", "task", first["id"], MARK)  # Mark's keys are pinned: nothing new to pin
    read_only.lock(ada)
    sim.clear_requests()
    r = read_only.run(ada, "share", "task", second["id"], MARK)
    assert (r.returncode, r.stderr) == (6, f"korvella: configuration error: could not write "
                                           f"{ada.file('advanced-key-epochs')}: Permission denied\n")
    sent_nothing(sim)
