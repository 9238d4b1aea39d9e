"""The update notice after a command: on a terminal only, at most once per interval, never
after `self-update` or with --quiet."""
import hashlib
import json
import os
import pty
import subprocess
import time

import pytest

from conftest import KORVELLA
from release_server import ReleaseServer

TARGET = "x86_64-unknown-linux-gnu"
NEWER = "99.0.0"
NOTICE = f"Korvella {NEWER} is available; run `korvella self-update`."
DAY = 86400


MANIFEST = json.dumps({
    "version": NEWER,
    "artifacts": [{"target": TARGET, "archive": "k.tar.gz", "sha256": hashlib.sha256(b"").hexdigest()}],
}).encode()


@pytest.fixture(scope="module")
def host():
    server = ReleaseServer().start()
    server.publish("/latest/manifest.json", MANIFEST)
    yield server
    server.stop()


@pytest.fixture
def notice_env(env, host, tmp_path):
    e = dict(env, KORVELLA_DOWNLOAD_BASE_URL=host.base_url)
    del e["KORVELLA_DISABLE_UPDATE_NOTIFIER"]
    return e


def on_terminal(args, env):
    """Runs korvella with standard error on a pseudo-terminal; gives (exit code, what the
    terminal showed)."""
    master, slave = pty.openpty()
    process = subprocess.Popen([KORVELLA, *args], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the last writer closed the terminal
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return process.wait(timeout=60), shown.decode().replace("\r\n", "\n")


def check_file(env):
    return os.path.join(env["KORVELLA_CONFIG_DIR"], "update-check.txt")


def age(env, seconds):
    with open(check_file(env), "w") as f:
        f.write(str(int(time.time()) - seconds))


def test_the_notice_appears_once_per_interval(notice_env, host):
    # A failing command (no account here) is followed by the notice all the same.
    code, shown = on_terminal(["auth", "status"], notice_env)
    assert code != 0
    assert shown.count(NOTICE) == 1
    assert shown.endswith(NOTICE + "\n")
    recorded = int(open(check_file(notice_env)).read())
    assert abs(recorded - time.time()) < 120

    asked = host.asked_for("/latest/manifest.json")
    assert NOTICE not in on_terminal(["auth", "status"], notice_env)[1]
    age(notice_env, DAY - 60)
    assert NOTICE not in on_terminal(["auth", "status"], notice_env)[1]
    assert host.asked_for("/latest/manifest.json") == asked

    age(notice_env, DAY)
    assert on_terminal(["auth", "status"], notice_env)[1].count(NOTICE) == 1
    assert host.asked_for("/latest/manifest.json") == asked + 1


@pytest.mark.parametrize("args", [["self-update", "--check"], ["--quiet", "auth", "status"],
                                  ["auth", "status", "-q"], ["mcp"], ["serve"]])
def test_no_check_after_self_update_or_mcp_or_with_quiet(notice_env, host, args):
    # `mcp` fails at once here (no password): a failure is no reason to skip the notice,
    # so only the command's own exemption keeps it away.
    asked = host.asked_for("/latest/manifest.json")
    _, shown = on_terminal(args, notice_env)
    assert NOTICE not in shown
    assert not os.path.exists(check_file(notice_env))
    if args[0] != "self-update":
        assert host.asked_for("/latest/manifest.json") == asked


@pytest.mark.parametrize("variable", ["1", " TRUE ", "yes", "on"])
def test_the_variable_turns_it_off(notice_env, variable):
    _, shown = on_terminal(["auth", "status"], dict(notice_env, KORVELLA_DISABLE_UPDATE_NOTIFIER=variable))
    assert NOTICE not in shown
    assert not os.path.exists(check_file(notice_env))


def test_other_values_leave_it_on(notice_env):
    _, shown = on_terminal(["auth", "status"], dict(notice_env, KORVELLA_DISABLE_UPDATE_NOTIFIER="false"))
    assert NOTICE in shown


def test_the_disabling_file_turns_it_off(notice_env):
    os.makedirs(notice_env["KORVELLA_CONFIG_DIR"])
    open(os.path.join(notice_env["KORVELLA_CONFIG_DIR"], "update-notifier.disabled"), "w").close()
    _, shown = on_terminal(["auth", "status"], notice_env)
    assert NOTICE not in shown
    assert not os.path.exists(check_file(notice_env))


def test_without_a_terminal_nothing_is_checked_or_recorded(notice_env, host):
    asked = host.asked_for("/latest/manifest.json")
    r = subprocess.run([KORVELLA, "auth", "status"], env=notice_env, capture_output=True, text=True, timeout=60)
    assert NOTICE not in r.stderr
    assert not os.path.exists(check_file(notice_env))
    assert host.asked_for("/latest/manifest.json") == asked


def test_usage_errors_run_no_check(notice_env):
    _, shown = on_terminal(["frobnicate"], notice_env)
    assert NOTICE not in shown
    assert not os.path.exists(check_file(notice_env))


def test_a_host_that_does_not_answer_is_silent_and_still_recorded(notice_env):
    e = dict(notice_env, KORVELLA_DOWNLOAD_BASE_URL="http://127.0.0.1:9")
    quiet = on_terminal(["auth", "status"], dict(e, KORVELLA_DISABLE_UPDATE_NOTIFIER="1"))
    assert on_terminal(["auth", "status"], e) == quiet
    assert os.path.exists(check_file(e))


def test_a_host_that_hangs_delays_the_command_by_the_time_limit_only(notice_env):
    """The check gives up after 750 ms however long the host takes; the command's own output
    and exit code stay as they were."""
    slow = ReleaseServer().start()
    try:
        slow.publish("/latest/manifest.json", MANIFEST, delay=10)
        e = dict(notice_env, KORVELLA_DOWNLOAD_BASE_URL=slow.base_url)
        expected = on_terminal(["auth", "status"], dict(e, KORVELLA_DISABLE_UPDATE_NOTIFIER="1"))
        started = time.monotonic()
        assert on_terminal(["auth", "status"], e) == expected
        assert time.monotonic() - started < 5  # 750 ms of waiting, with room for a sanitizer build
        assert slow.asked_for("/latest/manifest.json") == 1
        assert os.path.exists(check_file(e))
    finally:
        slow.stop()
