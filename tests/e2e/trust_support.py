"""People with two machines each, for the key-trust tests: every configuration folder is a
machine of its own, with its own pins, key ledger and credential store."""
import base64
import hashlib
import json
import os
import subprocess
import time

import pytest

from task_cli_support import APPLIED, EMAIL, PASSWORD, writes

MARK, NINA, EVE = "mark@korvella.example", "nina@korvella.example", "eve@korvella.example"
RESOURCE_LABEL = b"korvella resource key fingerprint v1"


class Device:
    """One configuration folder of an account: a machine of its own, logged in on first use."""

    def __init__(self, kv, folder, email):
        self.kv, self.email, self.config = kv, email, str(folder)
        self.extra = {"KORVELLA_CONFIG_DIR": self.config, "KORVELLA_EMAIL": email, "KORVELLA_PASSWORD": PASSWORD}
        self.env = dict(kv.env, **self.extra)

    def logged_in(self):
        if not os.path.isdir(os.path.join(self.config, "credentials")):
            login = self.kv.korvella("auth", "login", "--email", self.email, input=PASSWORD + "\n",
                                     extra_env=self.extra)
            assert login.returncode == 0, login.stderr

    def run(self, *args, **kw):
        self.logged_in()
        return self.kv.korvella(*args, extra_env=self.extra, **kw)

    def start(self, *args):
        """The command as a process of its own, to be held up by the simulator or killed."""
        self.logged_in()
        return subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), *args], env=self.env, text=True,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def applied(self, *args, **kw):
        r = self.run(*args, **kw)
        assert (r.returncode, r.stderr) == (0, APPLIED), (r.returncode, r.stdout, r.stderr)
        return json.loads(r.stdout)

    def refused(self, *args, **kw):
        """The command's refusal text, after checking it wrote nothing out and exited 1."""
        r = self.run(*args, **kw)
        assert (r.returncode, r.stdout) == (1, ""), (r.returncode, r.stdout, r.stderr)
        prefix = "korvella: refused: "
        assert r.stderr.startswith(prefix) and r.stderr.endswith("\n"), r.stderr
        return r.stderr[len(prefix):-1]

    def file(self, name):
        return os.path.join(self.config, name)

    def read(self, name):
        with open(self.file(name), encoding="utf-8") as f:
            return f.read()


@pytest.fixture
def people(sim, kv, tmp_path):
    """Ada (the owner) and three others with sharing identities; `people[email]` is the
    person's first machine, `people.second(email)` another machine of the same account."""
    class People(dict):
        def second(self, email):
            return Device(kv, tmp_path / (email.split("@")[0] + "-2"), email)

    found = People()
    for email in (EMAIL, MARK, NINA, EVE):
        made = sim.create_account(email, PASSWORD, sharingIdentity=True)
        found[email] = Device(kv, tmp_path / email.split("@")[0], email)
        found[email].id = made["userId"]
    return found


@pytest.fixture
def launch(sim, people):
    """Ada's private project with a task."""
    made = sim.create_project(EMAIL, name="Launch")
    sim.add_tasks(EMAIL, tasks=[{"projectId": made["record"]["id"], "content": {"title": "Plan the launch"}}])
    return made["record"]["id"]


def share(sim, device, project, email, role="editor"):
    grant = device.applied("share", "project", project, email, "--role", role)
    sim.control("PUT", f"/grants/{grant['id']}/status", {"status": "accepted"})
    return grant


def fingerprint(key_b64, label=b""):
    digest = hashlib.blake2b(base64.b64decode(key_b64), digest_size=32, key=label).digest()
    return ":".join(f"{b:02x}" for b in digest[:16])


def sent_nothing(sim):
    """Nothing but a login or a batched read of keys was sent since the log was cleared."""
    assert [path for _, path in writes(sim.requests())
            if not path.startswith("/api/auth/") and not path.endswith("/read-materials")] == []


def titles(device, project, code=0):
    r = device.run("--json", "task", "list", "--project", project)
    assert r.returncode == code, (r.returncode, r.stderr)
    return sorted(row.get("title") or "<unreadable>" for row in json.loads(r.stdout))


def held(sim, count):
    """The requests a hold keeps waiting, once there are `count` of them, oldest first."""
    deadline = time.time() + 60
    while time.time() < deadline:
        waiting = sim.held()
        if len(waiting) == count:
            return waiting
        time.sleep(0.02)
    raise AssertionError(("never held", count, sim.held()))


# -- the way back that a refusal decided by a line of a trust file names -----------------------------

FIRST_SIGHT = "the next command takes the service's key as on first sight. Nothing is removed by itself"


def line_of(path, start):
    """The number and text of the one line of the file that starts with `start`."""
    with open(path, encoding="utf-8") as f:
        found = [(number, line.rstrip("\n")) for number, line in enumerate(f, 1) if line.startswith(start)]
    assert len(found) == 1, (path, start, found)
    return found[0]


def ledger_way_back(path, resource, epoch):
    """What a key ledger refusal says after its reason: the line of `resource` (e.g. "project P") at
    `epoch` (an earlier build's line names the id alone), what to check and what removing it does."""
    kind, resource_id = resource.split(" ")
    with open(path, encoding="utf-8") as f:
        earlier_build = f"\n{resource_id} {epoch} " in "\n" + f.read()
    number, text = line_of(path, f"{resource_id} {epoch} " if earlier_build else f"{kind}:{resource_id} {epoch} ")
    return (f'Line {number} of {path} holds it: "{text}". First ask the owner whether {resource} was re-keyed, '
            f"and compare {text.split(' ')[2]} with the fingerprint on the owner's own line for {resource} epoch "
            f"{epoch} in their advanced-key-epochs: if theirs is another, or they have none, remove that line, "
            f"and {FIRST_SIGHT}")


def pin_way_back(path, starts, check_first):
    """What a pin refusal says after its reason: the lines that start with each of `starts`, in that
    order, and `check_first`."""
    lines = [line_of(path, start) for start in starts]
    if len(lines) == 1:
        held = f'Line {lines[0][0]} of {path} holds that pin: "{lines[0][1]}"'
    else:
        numbers = ", ".join(str(n) for n, _ in lines[:-1]) + f" and {lines[-1][0]}"
        texts = ", ".join(f'"{t}"' for _, t in lines[:-1]) + f' and "{lines[-1][1]}"'
        held = f"Lines {numbers} of {path} hold those pins: {texts}"
    that = "that line" if len(lines) == 1 else "those lines"
    return f"{held}. First {check_first}: if it is the one given, remove {that}, and {FIRST_SIGHT}"


def ask_for(who, what, given):
    """The check a person's pin refusal asks for first."""
    return f"ask {who} for the fingerprint of {what} that their own results show, and compare it with {given}"


def without_lines(path, *starts):
    """Removes the lines that start with any of `starts`, as the user following a refusal does."""
    with open(path, encoding="utf-8") as f:
        kept = [line for line in f if not line.startswith(starts)]
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(kept))
