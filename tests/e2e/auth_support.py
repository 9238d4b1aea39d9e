"""Fixtures of the session and auth tests: an account on the simulator, the programs run
against it, and direct access to the file credential store the programs use."""
import hashlib
import os
import subprocess

import pytest

EMAIL = "ada@korvella.example"
PASSWORD = "correct horse battery staple"
PROBE = os.environ.get("KORVELLA_SESSION_PROBE", "session_probe")

UNAUTHORIZED = "korvella: could not unlock: invalid credentials or unreadable key material\n"


class CredentialFile:
    """The file credential store of one configuration directory, read and changed as a
    person with access to the folder could: one owner-only file per entry, named after a
    hash of its service and user."""

    def __init__(self, config_dir):
        self.directory = os.path.join(config_dir, "credentials")

    def path(self, service, user):
        digest = hashlib.blake2b(service.encode() + b"\0" + user.encode(), digest_size=16).hexdigest()
        return os.path.join(self.directory, "entry-" + digest)

    def get(self, service, user):
        try:
            with open(self.path(service, user), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def put(self, service, user, text):
        os.makedirs(self.directory, mode=0o700, exist_ok=True)
        fd = os.open(self.path(service, user), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)

    def delete(self, service, user):
        try:
            os.unlink(self.path(service, user))
        except FileNotFoundError:
            pass

    def block(self, service, user):
        """Makes the entry unwritable: a directory stands where its file would be."""
        os.makedirs(self.path(service, user))

    def fifo(self, service, user):
        """Puts a FIFO where the entry's file is: an open that waits for a writer never returns."""
        self.delete(service, user)
        os.makedirs(self.directory, mode=0o700, exist_ok=True)
        os.mkfifo(self.path(service, user), 0o600)

    def token_cache(self, email):
        """The cached token as stored: (count text, [chunk texts])."""
        count = self.get("korvella-cli-token", email)
        chunks = []
        while (chunk := self.get("korvella-cli-token", f"{email}#{len(chunks)}")) is not None:
            chunks.append(chunk)
        return count, chunks


@pytest.fixture
def store(env):
    return CredentialFile(env["KORVELLA_CONFIG_DIR"])


@pytest.fixture
def account(sim):
    return sim.create_account(EMAIL, PASSWORD)


@pytest.fixture
def kv(env, sim):
    """Runs `korvella` (or the session probe) against the simulator."""
    class Runner:
        def __init__(self):
            self.env = dict(env, KORVELLA_API_URL=sim.url)

        def run(self, program, *args, input=None, extra_env=None, drop_env=(), timeout=120):
            e = dict(self.env)
            e.update(extra_env or {})
            for name in drop_env:
                e.pop(name, None)
            return subprocess.run([program, *args], input=input, env=e, capture_output=True, text=True,
                                  timeout=timeout, stdin=None if input is not None else subprocess.DEVNULL)

        def korvella(self, *args, **kw):
            return self.run(os.environ.get("KORVELLA_BIN", "korvella"), *args, **kw)

        def probe(self, *args, **kw):
            return self.run(PROBE, *args, **kw)

        def login(self, email=EMAIL, password=PASSWORD, **kw):
            r = self.korvella("auth", "login", "--email", email, input=password + "\n", **kw)
            assert r.returncode == 0, r.stderr
            return r

    return Runner()


def paths(requests):
    """(method, path) of each logged API request, in order."""
    return [(r["method"], r["path"]) for r in requests]


def header(request, name):
    """Every value of one request header, in order."""
    return [v for k, v in request["headers"] if k.lower() == name.lower()]


def bearer(request):
    values = header(request, "Authorization")
    assert len(values) == 1 and values[0].startswith("Bearer "), values
    return values[0][len("Bearer "):]


def probe_fields(stdout):
    return dict(line.split(": ", 1) for line in stdout.splitlines())


LOGIN = [("GET", "/api/meta/client"), ("GET", "/api/auth/prelogin"), ("POST", "/api/auth/login"),
         ("GET", "/api/account/key-material")]
