"""People of a sharing journey, each running `korvella` from a configuration folder of
their own, and what the simulator says about where their content ended up."""
import json
import os
import signal
import subprocess
import time

from task_cli_support import APPLIED

PASSWORD = "pw-for-sharing"


class Person:
    """One account: `run` is `korvella` as that person, logged in once so that later commands
    reuse the cached session."""

    def __init__(self, sim, kv, tmp_path, email, **options):
        self.email = email
        self.made = sim.create_account(email, PASSWORD, sharingIdentity=True, **options)
        self.config = str(tmp_path / email.split("@")[0])
        self.extra = {"KORVELLA_CONFIG_DIR": self.config, "KORVELLA_EMAIL": email, "KORVELLA_PASSWORD": PASSWORD}
        self.kv = kv
        r = self.run("auth", "login", "--email", email, input=PASSWORD + "\n")
        assert r.returncode == 0, r.stderr

    def run(self, *args, **kw):
        return self.kv.korvella(*args, extra_env=self.extra, **kw)

    def start(self, *args):
        """The command as a process of its own, to be stopped part way."""
        env = dict(self.kv.env, **self.extra)
        return subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), *args], env=env, text=True,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def json(self, *args, code=0, **kw):
        r = self.run("--json", *args, **kw)
        assert r.returncode == code, (r.returncode, r.stdout, r.stderr)
        return json.loads(r.stdout)

    def applied(self, *args, **kw):
        r = self.run(*args, **kw)
        assert (r.returncode, r.stderr) == (0, APPLIED), (r.returncode, r.stdout, r.stderr)
        return json.loads(r.stdout)


def accept(sim, grant):
    sim.control("PUT", f"/grants/{grant['id']}/status", {"status": "accepted"})


def comment_bodies(person, task_id):
    return [c["body"] for c in person.applied("task", "comment", "list", task_id)["comments"]]


def attachment_bytes(person, tmp_path, task_id, attachment_id):
    out = tmp_path / f"{person.email}-{attachment_id}"
    person.json("task", "attach", "get", task_id, attachment_id, "--out", str(out))
    return out.read_bytes()


def resource(resource_id, epoch):
    return {"key": "resource", "resourceId": resource_id, "epoch": epoch}


def account(email):
    return {"key": "account", "account": email}


def sealed_under(sim, task_id):
    """The key each stored blob of a task opens under now: its content, each comment, and
    each attachment's name and bytes, in the service's order."""
    held = sim.task(task_id)
    return ([held["sealedUnder"]] + [c["sealedUnder"] for c in held["comments"]]
            + [k for a in held["attachments"] for k in (a["nameSealedUnder"], a["bytesSealedUnder"])])


def kill_at(sim, process, path, method=None):
    """Waits until the process has sent a request to `path` (held up by a delay fault), then
    kills it: the request is in the service's hands while the command is gone."""
    deadline = time.time() + 60
    while time.time() < deadline:
        if sim.requests(path=path, method=method):
            process.send_signal(signal.SIGKILL)
            process.communicate()
            return
        if process.poll() is not None:
            raise AssertionError(("the command ended before it reached", path, process.communicate()))
        time.sleep(0.05)
    raise AssertionError(("never reached", path))


def settled(sim, path, method=None):
    """Waits until the held-up request has been answered by the service."""
    deadline = time.time() + 30
    while time.time() < deadline:
        if all(r.get("status") is not None for r in sim.requests(path=path, method=method)):
            return
        time.sleep(0.05)
    raise AssertionError(("never answered", path))
