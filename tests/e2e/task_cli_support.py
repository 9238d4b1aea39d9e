"""The task commands as a user runs them against the simulator, and what the simulator says
about what they sent: the plaintext that must never leave the machine and the sealed blobs
with the key, binding and epoch each opened under."""
import json

import pytest

from auth_support import EMAIL, PASSWORD, account, kv, paths  # noqa: F401

APPLIED = "applied.\n"
NO_TTY = ("korvella: configuration error: refusing a destructive operation without --yes "
          "(stdin is not a TTY); pass --yes to confirm\n")


@pytest.fixture
def cli(sim, kv, account):
    """`korvella` logged in as the account, with the password in the environment as a
    script would have it; answers the runner. The login's own requests (it publishes the new
    account's sharing key) are cleared: they are not the test's."""
    kv.login()
    sim.clear_requests()
    kv.env["KORVELLA_PASSWORD"] = PASSWORD
    return kv


def output(result, code=0):
    """The result's standard output as JSON, after checking its exit code."""
    assert result.returncode == code, (result.returncode, result.stdout, result.stderr)
    return json.loads(result.stdout)


def applied(result):
    assert result.stderr == APPLIED, result.stderr
    return output(result)


def dry_run(result, action):
    """The preview of a dry run without --json: its header on standard error."""
    assert result.stderr == f"[dry-run] {action} \u2014 not applied (re-run without --dry-run to apply):\n", \
        result.stderr
    return output(result)


def writes(requests):
    """The requests that would change something on the service."""
    return [(r["method"], r["path"]) for r in requests if r["method"] != "GET"]


def never_sent(sim, *texts):
    """None of the texts left the machine in any form: not in a body, a target or a header."""
    for text in texts:
        found = sim.plaintext_sent(text)
        assert not found["found"], (text, found["requests"])


def sealed(sim, binding):
    """The one ledger entry of a binding, checked to have opened as the service expects."""
    entries = sim.blobs(binding=binding)
    assert entries, f"nothing was sealed under {binding}"
    for entry in entries:
        assert entry["opened"] and entry["asExpected"] and entry["wellFormed"], entry
    return entries[-1]


def account_sealed(entry, email=EMAIL):
    assert entry["openedBy"] == {"key": "account", "account": email} and entry["scheme"] == 2, entry


def resource_sealed(entry, resource_id, epoch):
    assert entry["openedBy"] == {"key": "resource", "resourceId": resource_id, "epoch": epoch}, entry
    assert entry["scheme"] == 3 and entry["epoch"] == epoch, entry
