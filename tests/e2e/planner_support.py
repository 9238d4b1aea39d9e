"""The habit, check-in, calendar and planning commands as a user runs them against the
simulator, and what the simulator says about what they sent."""
import json

import pytest

from auth_support import EMAIL, PASSWORD, account, kv  # noqa: F401

APPLIED = "applied.\n"
NO_TTY = ("korvella: configuration error: refusing a destructive operation without --yes "
          "(stdin is not a TTY); pass --yes to confirm\n")
CONFLICT = "[conflict] not applied \u2014 adjust the time or pass --allow-soft-conflict:\n"


@pytest.fixture
def cli(sim, kv, account):
    """`korvella` logged in as the account, the password in the environment as a script has it;
    the login's own requests (it publishes the new account's sharing key) are cleared."""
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
    assert result.stderr == f"[dry-run] {action} \u2014 not applied (re-run without --dry-run to apply):\n", \
        result.stderr
    return output(result)


def writes(requests):
    """The requests that would change something on the service (logins aside)."""
    return [(r["method"], r["path"]) for r in requests
            if r["method"] != "GET" and not r["path"].startswith("/api/auth/")]


def sealed(sim, binding):
    """The last ledger entry of a binding, checked to have opened under the account key as the
    service expects it and to hold the document its binding calls for."""
    entries = sim.blobs(binding=binding)
    assert entries, f"nothing was sealed under {binding}"
    for entry in entries:
        assert entry["opened"] and entry["asExpected"] and entry["wellFormed"], entry
        assert entry["openedBy"] == {"key": "account", "account": EMAIL} and entry["scheme"] == 2, entry
    return entries[-1]


def never_sent(sim, *texts):
    for text in texts:
        found = sim.plaintext_sent(text)
        assert not found["found"], (text, found["requests"])
