"""Output read through a pipe. Both programs give a pipe they write to room for 1 MiB, so the
reader of a long listing (an MCP host, `korvella task list --json | jq`) takes one turn per MiB
instead of one per 64 KiB; what they write is unchanged."""
import fcntl
import json
import os
import subprocess

import pytest

from auth_support import EMAIL, PASSWORD, account, kv  # noqa: F401
from conftest import KORVELLA, KORVELLA_MCP

F_GETPIPE_SZ = 1032
ROOM = 1 << 20


@pytest.fixture(autouse=True)
def room_allowed():
    with open("/proc/sys/fs/pipe-max-size") as f:
        if int(f.read()) < ROOM:
            pytest.skip("this system lets no pipe hold 1 MiB")


def room(fd):
    return fcntl.fcntl(fd, F_GETPIPE_SZ)


def version_through(read, write, env):
    """`korvella --version` written into the pipe; the text it wrote."""
    subprocess.run([KORVELLA, "--version"], stdout=write, env=env, check=True, timeout=60)
    os.close(write)
    with os.fdopen(read, "rb") as output:
        return output.read()


def test_the_command_line_gives_its_output_pipe_room_and_writes_what_it_writes_to_a_file(env, tmp_path):
    read, write = os.pipe()
    assert room(read) < ROOM
    probe = os.dup(read)
    text = version_through(read, write, env)
    assert room(probe) == ROOM
    os.close(probe)
    with open(tmp_path / "version", "wb") as file:
        subprocess.run([KORVELLA, "--version"], stdout=file, env=env, check=True, timeout=60)
    assert text == (tmp_path / "version").read_bytes()


def test_the_mcp_server_gives_its_output_pipe_room(kv, account):
    env = dict(kv.env, KORVELLA_EMAIL=EMAIL, KORVELLA_PASSWORD=PASSWORD)
    server = subprocess.Popen([KORVELLA_MCP], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    try:
        server.stdin.write(json.dumps({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {
            "protocolVersion": "2025-11-25", "capabilities": {},
            "clientInfo": {"name": "test", "version": "1"}}}).encode() + b"\n")
        server.stdin.flush()
        answer = json.loads(server.stdout.readline())
        assert answer["id"] == 0 and "result" in answer, answer
        assert room(server.stdout.fileno()) == ROOM
    finally:
        server.stdin.close()
        assert server.wait(timeout=60) == 0, server.stderr.read()
        server.stdout.close()
        server.stderr.close()
