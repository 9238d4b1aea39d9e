"""Ada's machines for the tests of her own sharing identity: a configuration folder (and
credential store) each, run against the simulator, with what the tests read back of the
identity the service stores and publishes, and of the note each machine keeps of it."""
import json
import os
import re
import subprocess
import time

import pytest

from auth_support import CredentialFile
from conftest import KORVELLA, KORVELLA_MCP
from korvella_sim import crypto as bench
from share_support import PASSWORD, Person, accept
from trust_support import fingerprint

ADA, MARK = "ada@korvella.example", "mark@korvella.example"
MATERIAL, KEYS = "/api/account/key-material", "/api/sharing/keys"
NOTE = "own-sharing-keys"
# A host that starts the MCP server, says hello, and closes its end.
HANDSHAKE = "".join(json.dumps(m) + "\n" for m in (
    {"jsonrpc": "2.0", "id": 1, "method": "initialize",
     "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "t", "version": "1"}}},
    {"jsonrpc": "2.0", "method": "notifications/initialized"}))
SERVING = "korvella-mcp: vault unlocked; serving MCP over stdio (read + write)."


@pytest.fixture
def mark(sim, kv, tmp_path):
    return Person(sim, kv, tmp_path, MARK)


@pytest.fixture
def ada(sim):
    """Ada's account, made on the web: no sharing identity yet. Answers its data key."""
    return bench.unb64(sim.create_account(ADA, PASSWORD)["dek"])


class Machine:
    """One of Ada's machines: a configuration folder (and credential store) of its own. Two
    Machines of one folder are the same machine reaching the service at two addresses."""

    def __init__(self, kv, tmp_path, name, api_url=None, email=ADA):
        self.folder = str(tmp_path / name)
        self.env = dict(kv.env, KORVELLA_CONFIG_DIR=self.folder, KORVELLA_PASSWORD=PASSWORD)
        if email is not None:
            self.env["KORVELLA_EMAIL"] = email
        if api_url is not None:
            self.env["KORVELLA_API_URL"] = api_url

    def run(self, program, *args, input=None):
        return subprocess.run([program, *args], input=input, env=self.env, capture_output=True, text=True,
                              timeout=120, stdin=None if input is not None else subprocess.DEVNULL)

    def korvella(self, *args):
        return self.run(KORVELLA, *args)

    def korvella_typed(self, typed, *args):
        """`korvella` with one line on standard input, as a password typed at its prompt."""
        return self.run(KORVELLA, *args, input=typed + "\n")

    def login(self):
        r = self.korvella("auth", "login")
        assert r.returncode == 0, r.stderr
        return r.stderr

    def start_login(self):
        return subprocess.Popen([KORVELLA, "auth", "login"], env=self.env, text=True, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def serve_once(self):
        return self.run(KORVELLA_MCP, input=HANDSHAKE)

    def served_lines(self):
        """What the MCP start says between its first line and the line that it serves."""
        served = self.serve_once()
        assert served.returncode == 0, served.stderr
        lines = served.stderr.splitlines()
        assert lines[-1] == SERVING, served.stderr
        return lines[1:-1]

    def note_path(self):
        return os.path.join(self.folder, NOTE)

    def note_lines(self):
        """The entries of the identity note (its comment lines left out); none without the file."""
        try:
            with open(self.note_path(), encoding="utf-8") as f:
                return [line for line in f.read().splitlines() if line and not line.startswith("#")]
        except FileNotFoundError:
            return []

    def remove_note_lines(self, numbers):
        with open(self.note_path(), encoding="utf-8") as f:
            lines = f.read().splitlines(keepends=True)
        with open(self.note_path(), "w", encoding="utf-8") as f:
            f.write("".join(line for n, line in enumerate(lines, 1) if n not in numbers))


def held_as(sim, paths):
    """Waits until exactly these requests (their paths, oldest first) are held; answers them."""
    deadline = time.time() + 60
    while time.time() < deadline:
        held = sim.held()
        if [h["path"] for h in held] == paths:
            return held
        time.sleep(0.02)
    raise AssertionError(("never held", paths, sim.held()))


def stored_identity(sim, dek, email=ADA):
    """The X25519 key of the identity the account's key material holds, and the one published."""
    held = sim.account(email)
    blob = bench.unwrap_key(held["keyMaterial"]["wrappedX25519Sk"], dek)
    return bench.b64(bench.x25519_public(blob[:32])), (held["publicKey"] or {}).get("x25519PublicKey")


def reads_what_mark_shares(sim, mark, machines, title):
    [task] = sim.add_tasks(MARK, tasks=[{"content": {"title": title}}])
    accept(sim, mark.applied("share", "task", task["id"], ADA, "--role", "viewer"))
    for machine in machines:
        r = machine.korvella("--json", "task", "get", task["id"])
        assert r.returncode == 0, r.stderr
        assert json.loads(r.stdout)["title"] == title


def login_entries(machine, email=ADA):
    """What a login stores in the machine's file credential store: the password, the session's token cache
    and the saved account."""
    store = CredentialFile(machine.folder)
    return store.get("korvella-mcp", email), store.token_cache(email), store.get("korvella-cli-profile", "default")


def refuses_everywhere(sim, machine, text, task_id, login_stores=True):
    """The login, a share and the MCP start all say `text` and send no identity. A login refused as noted at
    another address (`login_stores` false) ends there with the refusal and stores nothing; any other
    completes."""
    sim.clear_requests()
    if login_stores:
        assert machine.login() == f"korvella: {text}\n"
    else:
        stored = login_entries(machine)
        refused = machine.korvella("auth", "login")
        assert (refused.returncode, refused.stdout, refused.stderr) == (1, "", f"korvella: {text}\n")
        assert login_entries(machine) == stored
    shared = machine.korvella("share", "task", task_id, MARK)
    assert (shared.returncode, shared.stdout, shared.stderr) == (1, "", f"korvella: {text}\n")
    assert machine.served_lines() == [f"korvella: {text}"]
    assert identity_writes(sim) == []


def identity_writes(sim):
    """The key-material stores and key publications sent since the log was cleared."""
    return [(r["method"], r["path"]) for r in sim.requests() if r["method"] == "PUT" and r["path"] in (MATERIAL, KEYS)]


WITHHELD = ("the service no longer serves this account's sharing identity ({}), which this machine saw; nothing "
            "was changed. ")


def noted_as(user, *addresses):
    """How a refusal names the account of a note this build wrote: its user id, and the addresses of the
    lines beside it that earlier versions read."""
    return f"as user {user} (and at {' and '.join(addresses)} as earlier versions read it)"


def numbered(lines):
    """How a refusal names the lines of one note: "Line 7", "Lines 7 and 8"."""
    if len(lines) == 1:
        return f"Line {lines[0]}"
    return "Lines " + ", ".join(map(str, lines[:-1])) + f" and {lines[-1]}"


def withheld(x25519, path, lines, account):
    """The refusal of a new identity where `lines` of the note at `path` note it for `account`
    ("as user {id}", `noted_as`, "at {address}")."""
    one = len(lines) == 1
    return (WITHHELD.format(fingerprint(x25519)) + f"{numbered(lines)} of {path} {'notes' if one else 'note'} it "
            f"for {ADA} {account}. Check first whether this account was deleted and made again, or its keys reset: "
            "if not, the service is hiding the identity people pinned, and "
            f"{'the line' if one else 'those lines'} must stay. Once {'that line is' if one else 'those lines are'} "
            "removed (or after `korvella auth logout --purge`), the next login makes a new identity")


def answered_as_another(x25519, path, lines, noted, answered_user):
    """The refusal where the service names the email another user id than the one noted (`noted`, as
    `withheld` takes it)."""
    one = len(lines) == 1
    return (WITHHELD.format(fingerprint(x25519)) + f"The service now names {ADA} user {answered_user}, and "
            f"{numbered(lines).lower()} of {path} {'notes' if one else 'note'} that identity for it {noted}. Check "
            "first whether this account was deleted and made again elsewhere: if not, the service is hiding the "
            f"identity people pinned, and {'the line' if one else 'those lines'} must stay. If it was, `korvella "
            f"auth logout --purge` (or removing {'that line' if one else 'those lines'}) lets the next login make a "
            "new identity")


def elsewhere(noted_at, reaches, email=ADA):
    """What a refusal adds when the identity it names was noted at another address than the one in use."""
    return (f". That identity was noted at {noted_at}, and this command reaches {reaches}: if that is another "
            f"service, its account for {email} needs a configuration folder of its own here (KORVELLA_CONFIG_DIR), as "
            "one folder holds one sharing identity per email, and `korvella auth logout --purge` in this one would "
            "forget that service's identity too")


def named_lines(text):
    """The line numbers a refusal names in the note."""
    found = re.search(r"[Ll]ines? ((?:\d+(?:, | and )?)+) of \S+ notes?", text)
    assert found, text
    return [int(n) for n in re.findall(r"\d+", found.group(1))]
