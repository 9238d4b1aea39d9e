"""What a crash of the program leaves behind: the running process is not dumpable and has no
core size, so an abort while it holds the password writes no core file."""
import os
import pwd
import resource
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

from auth_support import EMAIL, PASSWORD, account, kv  # noqa: F401

META = "/api/meta/client"


@pytest.fixture
def stranger_dirs():
    """A home, a configuration folder and a working folder the program can use when it runs as
    'nobody': as root, the test can only see the dumpable flag of another user's process."""
    base = tempfile.mkdtemp(prefix="korvella-hardening-")
    os.chmod(base, 0o755)
    dirs = {name: os.path.join(base, name) for name in ("home", "config", "cwd")}
    user = pwd.getpwnam("nobody") if os.geteuid() == 0 else None
    for path in dirs.values():
        os.mkdir(path, 0o700)
        if user:
            os.chown(path, user.pw_uid, user.pw_gid)
    yield dirs, user
    shutil.rmtree(base)


def owner_of_process(pid):
    # The files under /proc/PID belong to root while the process is not dumpable, else to its user.
    return os.stat(f"/proc/{pid}/status").st_uid


def test_an_abort_while_logging_in_leaves_no_core_dump(sim, account, kv, stranger_dirs):
    dirs, user = stranger_dirs
    if user is None and os.geteuid() == 0:
        pytest.skip("no 'nobody' user to run the program as")
    sim.add_fault(META, delay=30)  # holds the program in the middle of its login
    env = dict(kv.env, HOME=dirs["home"], KORVELLA_CONFIG_DIR=dirs["config"],
               # The sanitizer would otherwise switch core dumps off itself and hide the fault.
               ASAN_OPTIONS="disable_coredump=0:detect_leaks=0")

    def as_a_crashing_user_would():
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        if user:
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)

    process = subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), "auth", "login", "--email", EMAIL],
                               env=env, cwd=dirs["cwd"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=as_a_crashing_user_would)
    try:
        process.stdin.write(PASSWORD.encode())
        process.stdin.close()
        deadline = time.monotonic() + 20
        while not sim.requests(path=META):
            assert process.poll() is None, process.stderr.read()
            assert time.monotonic() < deadline, "the program never asked for the client version"
            time.sleep(0.05)

        assert owner_of_process(process.pid) == 0
        with open(f"/proc/{process.pid}/limits") as f:
            core_line = next(line for line in f if line.startswith("Max core file size"))
        assert core_line.split()[4:6] == ["0", "0"], core_line
        os.kill(process.pid, signal.SIGABRT)
        process.wait(timeout=20)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert process.returncode == -signal.SIGABRT
    assert [name for name in os.listdir(dirs["cwd"]) if name.startswith("core")] == []
