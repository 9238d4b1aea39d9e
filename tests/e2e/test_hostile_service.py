"""A service that answers the login with what a hostile or broken one might send: each case ends
with its own clear error and exit code, quickly, and nothing it sent reaches the terminal raw."""
import base64
import os
import subprocess
import threading
import time

import pytest

from auth_support import EMAIL, PASSWORD, account, kv, paths  # noqa: F401

# Generous for a loaded machine and the sanitizer build, far below "until killed".
QUICK = 30


def login(kv, **kw):
    started = time.monotonic()
    r = kv.korvella("auth", "login", "--email", EMAIL, input=PASSWORD, timeout=QUICK, **kw)
    return r, time.monotonic() - started


def canned_prelogin(ops_limit, mem_limit=16777216):
    return {"authSalt": base64.b64encode(bytes(16)).decode(), "kdfAlgorithm": 1,
            "kdfMemLimit": mem_limit, "kdfOpsLimit": ops_limit, "requiresMigration": False}


@pytest.mark.parametrize("ops_limit", [17, 4294967295])
def test_passes_beyond_the_ceiling_are_refused_before_any_hashing(sim, account, kv, ops_limit):
    sim.add_fault("/api/auth/prelogin", status=200, json=canned_prelogin(ops_limit))
    r, took = login(kv)
    assert (r.returncode, r.stderr) == (1, (
        "korvella: crypto error: kdf error: the service asked for unsafe key-derivation settings "
        f"(memory limit 16777216 bytes, operations limit {ops_limit}); accepted are 16777216 to 4294967296 "
        "bytes and 2 to 16 operations\n"))
    assert took < 10
    assert ("POST", "/api/auth/login") not in paths(sim.requests())


def test_the_highest_accepted_pass_count_logs_in(sim, kv):
    sim.create_account(EMAIL, PASSWORD, kdfMemLimit=16777216, kdfOpsLimit=16)
    r, _ = login(kv)
    assert r.returncode == 0, r.stderr


def run_measured(kv, *args, input=None, timeout=QUICK):
    """Runs korvella and also gives the peak resident memory of that one process, in MiB."""
    process = subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), *args], env=kv.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    outputs = {}

    def drain(name, stream):
        outputs[name] = stream.read()

    readers = [threading.Thread(target=drain, args=(name, stream))
               for name, stream in (("out", process.stdout), ("err", process.stderr))]
    for reader in readers:
        reader.start()
    process.stdin.write((input or "").encode())
    process.stdin.close()
    deadline = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            process.kill()
            os.wait4(process.pid, 0)
            pytest.fail(f"korvella {' '.join(args)} still ran after {timeout} s")
        time.sleep(0.02)
    for reader in readers:
        reader.join()
    return os.waitstatus_to_exitcode(status), outputs["err"].decode(errors="replace"), usage.ru_maxrss / 1024


ENDLESS = {"endless": True, "headers": {"Content-Type": "application/json"}, "body": '{"a":"' + "x" * 4096}
# The body is refused at its first bytes when its announced length is already too long.
ANNOUNCED = dict(ENDLESS, headers={"Content-Length": str(64 << 30)})


@pytest.mark.parametrize("path, fault", [
    ("/api/auth/prelogin", dict(ENDLESS, status=200)),
    ("/api/auth/prelogin", dict(ANNOUNCED, status=200)),
    ("/api/auth/login", dict(ENDLESS, status=403)),
    ("/api/account/key-material", dict(ENDLESS, status=500)),
])
def test_an_endless_or_huge_body_ends_with_an_http_error_in_bounded_memory(sim, account, kv, path, fault):
    sim.add_fault(path, **fault)
    started = time.monotonic()
    code, stderr, peak_mib = run_measured(kv, "auth", "login", "--email", EMAIL, input=PASSWORD)
    assert (code, stderr) == (1, f"korvella: http error: answer body from url ({sim.url}{path}) exceeds 64 MiB\n")
    assert time.monotonic() - started < QUICK
    # 64 MiB of body plus the sanitizer's own memory; an unbounded read grows until it is killed.
    assert peak_mib < 600, peak_mib


def test_control_characters_in_a_service_text_never_reach_the_terminal(sim, account, kv):
    body = (b"\x1b[2J\x1b]0;pwned\x07boom\r\nkorvella: forged line\n"
            b"\xc2\x9b31mred\x9b\x7f\x00end")
    sim.add_fault("/api/auth/login", status=500, bodyBase64=base64.b64encode(body).decode())
    r, _ = login(kv)
    assert r.returncode == 1
    assert r.stderr == ("korvella: api error 500: [2J]0;pwnedboom  korvella: forged line 31mred\ufffdend\n")
