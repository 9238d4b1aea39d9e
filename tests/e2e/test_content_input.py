"""Content input and the confirmation gate in a real process: files, pipes and terminals.

The probe program runs the shared readers and the gate exactly as a write command
does before it opens a session; the commands repeat the user-visible checks."""
import fcntl
import json
import os
import pty
import select
import subprocess
import time

import pytest

PROBE = os.environ.get("KORVELLA_CONTENT_PROBE", "content_probe")
WAIT_LIMIT = 1.5
MISSING_TITLE = ("korvella: configuration error: task add requires a title from --content-file or stdin "
                 "(e.g. `echo \"Buy milk\" | korvella task add`); content is never a command argument\n")
REFUSAL = ("korvella: configuration error: refusing a destructive operation without --yes "
           "(stdin is not a TTY); pass --yes to confirm\n")


def probe(*args, stdin=subprocess.DEVNULL, input=None, timeout=30):
    return subprocess.run([PROBE, *args], stdin=None if input is not None else stdin, input=input,
                          capture_output=True, timeout=timeout)


def result(proc):
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


# --- content from a file ---------------------------------------------------------------

def test_content_file_is_split_into_title_and_details(tmp_path):
    path = tmp_path / "content.txt"
    path.write_bytes(b"\xef\xbb\xbfShip it\r\n  notes\r\nmore\r\n\r\n")
    assert result(probe("title", "--content-file", str(path))) == {"title": "Ship it",
                                                                  "details": "  notes\r\nmore"}


def test_content_file_leaves_piped_stdin_unread(tmp_path):
    path = tmp_path / "content.txt"
    path.write_text("From the file\n")
    read_end, write_end = os.pipe()
    try:
        os.write(write_end, b"from the pipe\n")
        proc = subprocess.run([PROBE, "title", "--content-file", str(path)], stdin=read_end,
                              capture_output=True, timeout=30)
        assert result(proc) == {"title": "From the file", "details": None}
        # The bytes are still in the pipe: nobody read standard input.
        fcntl.fcntl(read_end, fcntl.F_SETFL, os.O_NONBLOCK)
        assert os.read(read_end, 100) == b"from the pipe\n"
    finally:
        os.close(read_end)
        os.close(write_end)


@pytest.mark.parametrize("content, message", [
    (b"caf\xe9\n", "stream did not contain valid UTF-8"),
    (None, "No such file or directory"),
])
def test_unreadable_content_file_exits_6(tmp_path, content, message):
    path = tmp_path / "content.txt"
    if content is not None:
        path.write_bytes(content)
    proc = probe("field", "--content-file", str(path))
    assert proc.returncode == 6
    assert proc.stdout == b""
    assert proc.stderr.decode() == (f"korvella: configuration error: could not read UTF-8 content file "
                                    f"{path}: {message}\n")


# --- content from a pipe that ends -----------------------------------------------------

@pytest.mark.parametrize("mode, piped, expected", [
    ("title", b"Title\r\nline two\r\nline three\r\n", {"title": "Title", "details": "line two\r\nline three"}),
    ("title", b"\nnotes only\n", {"title": "", "details": "notes only"}),
    ("optional-title", b"\r\n", None),
    ("field", "Zeile eins\n  zwei \u00e9\n\n".encode(), {"text": "Zeile eins\n  zwei \u00e9"}),
    ("relation-label", b"blocks release\nsecond line\n", {"text": "blocks release"}),
])
def test_piped_content_that_ends(mode, piped, expected):
    assert result(probe(mode, input=piped)) == expected


def test_whole_large_pipe_arrives():
    body = "\n".join(f"line {i} " + "x" * 90 for i in range(3000))  # several pipe buffers
    assert result(probe("field", input=body.encode() + b"\n")) == {"text": body}


@pytest.mark.parametrize("mode, piped, message", [
    ("title", b"", MISSING_TITLE),
    ("title", b"\xef\xbb\xbf\n\n", MISSING_TITLE),
    ("field", b" \t\n \n", "korvella: configuration error: task add requires body from --content-file or stdin; "
                           "content is never a command argument\n"),
    ("title", b"bad \xff byte\n", "korvella: configuration error: could not read content from stdin: "
                                  "stream did not contain valid UTF-8\n"),
])
def test_piped_content_failures_exit_6(mode, piped, message):
    proc = probe(mode, input=piped)
    assert (proc.returncode, proc.stdout, proc.stderr.decode()) == (6, b"", message)


def test_stdin_from_empty_file_fails_at_once():
    proc = probe("title", stdin=subprocess.DEVNULL)
    assert (proc.returncode, proc.stderr.decode()) == (6, MISSING_TITLE)


def test_optional_reader_takes_empty_stdin_as_no_change():
    assert result(probe("optional-title", stdin=subprocess.DEVNULL)) is None


# --- a pipe whose writer stays open ----------------------------------------------------

@pytest.mark.parametrize("mode, expected_code", [("title", 6), ("optional-title", 0)])
def test_pipe_left_open_is_abandoned_after_the_wait(mode, expected_code):
    proc = subprocess.Popen([PROBE, mode], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        # The first bytes arrive at once; the end never does while the probe runs.
        proc.stdin.write(b"Buy milk\n")
        proc.stdin.flush()
        started = time.monotonic()
        code = proc.wait(timeout=20)
        elapsed = time.monotonic() - started
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdin.close()
    out, err = proc.stdout.read(), proc.stderr.read()
    proc.stdout.close()
    proc.stderr.close()
    assert code == expected_code, err
    assert elapsed >= WAIT_LIMIT - 0.05
    if mode == "title":
        assert err.decode() == MISSING_TITLE
    else:
        assert json.loads(out) is None and err == b""


# --- the confirmation gate without a terminal -------------------------------------------

@pytest.mark.parametrize("args, code, out, err", [
    (["--destructive"], 6, b"", REFUSAL),
    (["--destructive", "--yes"], 0, b'{"decision":"Proceed"}\n', ""),
    (["--destructive", "--yes", "--dry-run"], 0, b'{"decision":"DryRun"}\n', ""),
    (["--destructive", "--dry-run"], 0, b'{"decision":"DryRun"}\n', ""),
    ([], 0, b'{"decision":"Proceed"}\n', ""),
])
def test_gate_with_piped_stdin(args, code, out, err):
    # "y" is piped: an unattended gate must never take it as an answer.
    proc = probe("confirm", *args, input=b"y\n")
    assert (proc.returncode, proc.stdout, proc.stderr.decode()) == (code, out, err)


# --- prompts on a terminal ---------------------------------------------------------------

class Terminal:
    """The probe with a pseudo-terminal as standard input and standard error."""

    def __init__(self, *args):
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen([PROBE, *args], stdin=slave, stdout=subprocess.PIPE, stderr=slave,
                                     close_fds=True)
        os.close(slave)
        self.seen = b""

    def read_until(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in self.seen:
            remaining = deadline - time.monotonic()
            assert remaining > 0, f"no {text!r} on the terminal; saw {self.seen!r}"
            if not self._read_some(remaining):
                break
        assert text in self.seen, self.seen

    def _read_some(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return True
        try:
            chunk = os.read(self.master, 4096)
        except OSError:  # the other side closed
            return False
        self.seen += chunk
        return bool(chunk)

    def type(self, data):
        os.write(self.master, data)

    def finish(self):
        out = self.proc.stdout.read()
        code = self.proc.wait(timeout=20)
        while self._read_some(0.2):
            pass
        os.close(self.master)
        self.proc.stdout.close()
        return code, out

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


@pytest.fixture
def terminal():
    started = []

    def start(*args):
        started.append(Terminal(*args))
        return started[-1]
    yield start
    for t in started:
        t.kill()


@pytest.mark.parametrize("answer, code, out", [
    (b"yes\n", 0, b'{"decision":"Proceed"}\n'),
    (b"  Y \t\n", 0, b'{"decision":"Proceed"}\n'),
    (b"ye\n", 1, b""),
    (b"\x04", 1, b""),  # end of input
])
def test_gate_prompts_on_terminal(terminal, answer, code, out):
    t = terminal("confirm", "--destructive", "--question", "Update task 7 across the recurring series?")
    t.read_until(b"Update task 7 across the recurring series? [y/N] ")
    t.type(answer)
    assert t.finish() == (code, out)
    after_prompt = t.seen.split(b"[y/N] ", 1)[1]
    assert (b"korvella: aborted." in after_prompt) == (code == 1)


def test_gate_with_yes_does_not_prompt_on_terminal(terminal):
    t = terminal("confirm", "--destructive", "--yes")
    assert t.finish() == (0, b'{"decision":"Proceed"}\n')
    assert b"[y/N]" not in t.seen


def test_title_prompt_on_terminal(terminal):
    t = terminal("title", "--command", "label add")
    t.read_until(b"label add title: ")
    t.type("  Einkauf f\u00fcr Oma\n".encode())
    code, out = t.finish()
    assert code == 0
    assert json.loads(out) == {"title": "  Einkauf f\u00fcr Oma", "details": None}


def test_empty_title_at_prompt_exits_6(terminal):
    t = terminal("title")
    t.read_until(b"task add title: ")
    t.type(b"\n")
    assert t.finish() == (6, b"")
    assert b"korvella: configuration error: task add requires a non-empty title" in t.seen


def test_field_prompt_accepts_spaces(terminal):
    t = terminal("field", "--command", "task comment add")
    t.read_until(b"task comment add body: ")
    t.type(b"   \n")
    code, out = t.finish()
    assert (code, json.loads(out)) == (0, {"text": "   "})


def test_optional_reader_never_prompts_on_terminal(terminal):
    t = terminal("optional-title")
    assert t.finish() == (0, b"null\n")
    assert t.seen == b""
