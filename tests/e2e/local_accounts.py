"""Accounts and groups of this machine made for a test and removed after it: another local user to
run the programs as (through setpriv), to own a file, or to share a group with. Making them takes
root; `local_accounts` skips the test without it."""
import grp
import os
import pwd
import secrets
import shutil
import subprocess
import tempfile
import time

import pytest

# useradd and groupadd lock the account files while they write them; a test elsewhere making its
# own may hold the lock for a moment.
LOCK_WAIT = 10


def administer(*args):
    deadline = time.monotonic() + LOCK_WAIT
    while True:
        r = subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if r.returncode == 0:
            return
        if "lock" not in r.stderr or time.monotonic() > deadline:
            raise AssertionError(f"{' '.join(args)}: {r.stderr}")
        time.sleep(0.05)


class Account:
    """A local account: its name, uid and primary gid."""

    def __init__(self, name):
        entry = pwd.getpwnam(name)
        self.name, self.uid, self.gid = name, entry.pw_uid, entry.pw_gid

    def command(self, *args):
        """The command line that runs `args` as this account, with no supplementary groups."""
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups", "--", *args]

    def run(self, *args, env, input=None, timeout=120):
        return subprocess.run(self.command(*args), env=env, input=input, capture_output=True, text=True,
                              timeout=timeout, stdin=None if input is not None else subprocess.DEVNULL)

    def own(self, path, mode):
        os.lchown(path, self.uid, self.gid)
        if not os.path.islink(path):
            os.chmod(path, mode)
        return path


class Korvella:
    """`korvella` run as an account, from a home folder of its own that holds its configuration
    folder, against the service at `api_url`."""

    def __init__(self, account, home, api_url):
        self.account, self.home = account, home
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
        self.env.update(HOME=home, KORVELLA_CONFIG_DIR=os.path.join(home, "config"), KORVELLA_API_URL=api_url,
                        KORVELLA_CREDENTIAL_STORE="file", KORVELLA_DISABLE_UPDATE_NOTIFIER="1")

    def __call__(self, *args, input=None, extra_env=None):
        return self.account.run(os.environ.get("KORVELLA_BIN", "korvella"), *args, input=input,
                                env=dict(self.env, **(extra_env or {})))

    def login(self, email, password):
        r = self("auth", "login", "--email", email, input=password + "\n")
        assert r.returncode == 0, r.stderr
        self.env["KORVELLA_PASSWORD"] = password
        return r


class LocalAccounts:
    """Makes accounts and groups with names of their own (a role and random letters) and removes
    them again; a base folder under /tmp that every account may pass through holds their files."""

    def __init__(self):
        self.users, self.groups = [], []
        self.base = tempfile.mkdtemp(prefix="korvella-accounts-", dir="/tmp")
        os.chmod(self.base, 0o711)

    def fresh_name(self, role):
        return f"kv-{role}-{secrets.token_hex(3)}"

    def group(self, role, members=()):
        name = self.fresh_name(role)
        administer("groupadd", *(["--users", ",".join(m.name for m in members)] if members else []), name)
        self.groups.append(name)
        return grp.getgrnam(name)

    def user(self, role, primary=None):
        """An account with no home; its primary group is a group of its own, or `primary`'s."""
        name = self.fresh_name(role)
        group = ["--gid", str(primary.gr_gid), "--no-user-group"] if primary else ["--user-group"]
        administer("useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", *group, name)
        self.users.append(name)
        return Account(name)

    def home(self, account):
        """A new folder of the account's own under the base folder."""
        return account.own(tempfile.mkdtemp(prefix=f"{account.name}-", dir=self.base), 0o700)

    def remove(self):
        for name in reversed(self.users):
            administer("userdel", name)
        for name in self.groups + self.users:  # a user's own group goes with it where the system says so
            try:
                grp.getgrnam(name)
            except KeyError:
                continue
            administer("groupdel", name)
        shutil.rmtree(self.base, ignore_errors=True)


@pytest.fixture(scope="module")
def local_accounts():
    if os.geteuid() != 0 or shutil.which("setpriv") is None or shutil.which("useradd") is None:
        pytest.skip("local accounts of a test take root, setpriv and useradd")
    accounts = LocalAccounts()
    yield accounts
    accounts.remove()
