"""Files the command line writes where another party has a say. A peer names the attachments it
shares, and its name never makes a hidden file here. Another local user can leave a FIFO, a
socket, a device or a link where `export --out`, `maint backup --out` or `task attach get --out`
will write: it is written into or followed only when it belongs to the user or to root, so the
export does not flow to a stranger's reader. Another user is modelled by handing the file to
uid 65534 (nobody), which takes root; /dev/null, /dev/stdout and the user's own FIFO still work.
A link of the user's own is written through: the file it names gets the bytes and the link stays a
link, and a link into the program's standard output writes into whatever the shell put there.
Where a rename cannot reach a file, named directly or through a link, it is written in place only
when it is the user's own and nobody else may read or write it; one of the user's that others may
open is refused naming its mode and the chmod that makes it owner-only, and another user's is
refused naming its owner, which a second local account (Jo, run through setpriv) shows against the
file of a third (Eve)."""
import json
import os
import shutil
import socket
import stat
import subprocess
import tempfile

import pytest

from task_cli_support import EMAIL, cli, output  # noqa: F401
from auth_support import PASSWORD, account, kv  # noqa: F401
from local_accounts import Korvella, local_accounts  # noqa: F401

NOBODY = 65534
PAYLOAD = b"the receipt, opened here\n"


@pytest.fixture
def home(sim, account):
    return sim.create_project(EMAIL, name="Home")["record"]["id"]


def attachments_named(sim, project, names):
    """A task whose attachments a peer named; answers the task id and the attachment ids."""
    [task] = sim.add_tasks(EMAIL, [{"projectId": project, "content": {"title": "From a peer"},
                                    "attachments": [{"fileName": n, "data": f"payload of {n}"} for n in names]}])
    return task["id"], [a["id"] for a in sim.task(task["id"])["attachments"]]


def test_a_peers_hidden_name_is_saved_as_a_visible_file(sim, cli, home):
    # Into ~: a .bash_profile the next login shell would run.
    landing = {".bash_profile": "_bash_profile", "..profile": "__profile", "autostart/.evil.desktop": "_evil.desktop",
               "...": "...", "notes.txt": "notes.txt"}
    task, ids = attachments_named(sim, home, list(landing))
    downloads = cli.env["HOME"]
    for (name, written), attachment in zip(landing.items(), ids):
        got = cli.korvella("task", "attach", "get", task, attachment, "--out", downloads)
        path = os.path.join(downloads, written)
        assert output(got)["out"] == path and output(got)["fileName"] == name, name
        assert got.stderr == f"wrote {len(f'payload of {name}')} byte(s) to {path}\n"
        with open(path) as f:
            assert f.read() == f"payload of {name}"
    assert sorted(os.listdir(downloads)) == sorted(landing.values())


@pytest.fixture
def another_user():
    if os.geteuid() != 0:
        pytest.skip("handing a file to another user takes root")
    return NOBODY


@pytest.fixture
def attachment(sim, cli, home, tmp_path):
    source = tmp_path / "receipt.txt"
    source.write_bytes(PAYLOAD)
    [task] = sim.add_tasks(EMAIL, [{"projectId": home, "content": {"title": "Receipts"}}])
    added = cli.korvella("task", "attach", "add", task["id"], "--file", str(source))
    return task["id"], output(added)["id"]


def written_document(data, mode):
    document = json.loads(data)
    return document["format"] == "korvella-export" and document["mode"] == mode


# command words before the path, the text a refusal starts with, and what the bytes must be.
COMMANDS = {
    "export": (["export", "--plaintext", "--out"], "could not write ",
               lambda data: written_document(data, "plaintext")),
    "backup": (["maint", "backup", "--out"], "could not write ", lambda data: written_document(data, "ciphertext")),
    "attach": (None, "could not write attachment file: ", lambda data: data == PAYLOAD),
}


def make_fifo(path, owner):
    os.mkfifo(path, 0o600)
    os.chown(path, owner, owner)


def make_link_to_fifo(path, owner):
    make_fifo(str(path) + ".target", os.geteuid())
    os.symlink(str(path) + ".target", path)
    os.lchown(path, owner, owner)


def make_socket(path, owner):
    with socket.socket(socket.AF_UNIX) as listener:
        listener.bind(str(path))
    os.chown(path, owner, owner)


def make_device(path, owner):
    try:
        os.mknod(path, stat.S_IFCHR | 0o600, os.makedev(1, 3))  # a twin of /dev/null
    except PermissionError:
        return False  # no device nodes here
    os.chown(path, owner, owner)


# What stands at the path (a maker answers False when it cannot make it here), who owns it, and
# the refusal's reason (None: it is written).
TARGETS = {
    "own FIFO": (make_fifo, "self", None),
    "own link to own FIFO": (make_link_to_fifo, "self", None),
    "another user's FIFO": (make_fifo, "other", "a FIFO of uid 65534, neither yours nor root's"),
    "another user's link to own FIFO": (make_link_to_fifo, "other", "a link of uid 65534, neither yours nor root's"),
    "another user's socket": (make_socket, "other", "a socket of uid 65534, neither yours nor root's"),
    "another user's device": (make_device, "other", "a character device of uid 65534, neither yours nor root's"),
}


@pytest.mark.parametrize("command", list(COMMANDS))
def test_a_stream_at_the_out_path_is_written_only_when_it_is_the_users_or_roots(cli, attachment, another_user,
                                                                                tmp_path, command):
    words, failure, holds_payload = COMMANDS[command]
    for target, (make, owner, reason) in TARGETS.items():
        path = tmp_path / target.replace(" ", "-").replace("'", "") / "out"
        path.parent.mkdir()
        if make(path, os.geteuid() if owner == "self" else another_user) is False:
            continue
        before = os.lstat(path)
        fifo = str(path) + ".target" if os.path.islink(path) else str(path)
        # Opened for reading first, so that a write into the FIFO (wrongly) let through does not wait.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK) if stat.S_ISFIFO(os.stat(fifo).st_mode) else None
        args = words + [str(path)] if words else ["task", "attach", "get", *attachment, "--out", str(path)]
        r = cli.korvella(*args, timeout=30)
        received = b""
        if reader is not None:
            while chunk := os.read(reader, 65536):
                received += chunk
            os.close(reader)
        if reason is None:
            assert r.returncode == 0, (target, r.stderr)
            assert holds_payload(received), target
        else:
            assert r.returncode == 6, (target, r.stderr)
            assert r.stderr.splitlines()[-1] == f"korvella: configuration error: {failure}{path}: {reason}"
            assert received == b"", target
        after = os.lstat(path)
        assert (after.st_ino, stat.S_IFMT(after.st_mode)) == (before.st_ino, stat.S_IFMT(before.st_mode)), target

    for path in ("/dev/null", "/dev/stdout"):
        args = words + [path] if words else ["task", "attach", "get", *attachment, "--out", path]
        r = cli.korvella(*args)
        assert r.returncode == 0, (path, r.stderr)
        if path == "/dev/stdout":
            written = r.stdout.encode()
            if command == "attach":  # the payload, then the result object
                written = written[:len(PAYLOAD)]
            assert holds_payload(written), r.stdout


def link_to_file(folder):
    """out -> an existing file, by its absolute path; made with the usual mode, readable by all."""
    (folder / "old.json").write_bytes(b"an older and longer content that must not survive")
    os.symlink(folder / "old.json", folder / "out")
    return folder / "out", folder / "old.json"


def relative_link(folder):
    """links/out -> ../files/old.json: taken in the link's own folder, not the working one."""
    (folder / "files").mkdir()
    (folder / "files" / "old.json").write_bytes(b"old")
    (folder / "links").mkdir()
    os.symlink("../files/old.json", folder / "links" / "out")
    return folder / "links" / "out", folder / "files" / "old.json"


def chain_of_links(folder):
    """out -> latest -> 2026-12-27.json, as a folder of dated backups keeps its latest."""
    (folder / "2026-12-27.json").write_bytes(b"old")
    os.symlink("2026-12-27.json", folder / "latest")
    os.symlink(folder / "latest", folder / "out")
    return folder / "out", folder / "2026-12-27.json"


def link_to_own_stdout(folder):
    """out -> /proc/self/fd/1, made here: what /dev/stdout is, without touching the system's /dev."""
    os.symlink("/proc/self/fd/1", folder / "out")
    return folder / "out", None


# What the case's folder holds (a maker answers the --out path and the file the links name, None for
# standard output), and how standard output is given: a pipe (None), or a file as the shell opens it,
# with what it held first and the mode of the open (`r+b` at its end: after what the shell wrote
# before the command, not appending).
LINK_CASES = {
    "link to an existing file": (link_to_file, None),
    "relative link": (relative_link, None),
    "chain of links": (chain_of_links, None),
    "link to stdout, a pipe": (link_to_own_stdout, None),
    "link to stdout, a file": (link_to_own_stdout, (b"", "wb")),
    "link to stdout, a file after the shell's header": (link_to_own_stdout, (b"header\n", "r+b")),
    "link to stdout, appended to a file": (link_to_own_stdout, (b"earlier output\n", "ab")),
}


def link_texts(path):
    """The text of each link from `path` on, in the order they are followed."""
    texts = []
    while os.path.islink(path):
        texts.append(os.readlink(path))
        path = os.path.join(os.path.dirname(path), texts[-1])
    return texts


def run_with_stdout(cli, args, stdout):
    """Runs korvella with standard output on a pipe (None) or on the given open file."""
    return subprocess.run([os.environ.get("KORVELLA_BIN", "korvella"), *args], env=cli.env,
                          stdin=subprocess.DEVNULL, stdout=stdout or subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)


def out_args(command, attachment, out):
    words = COMMANDS[command][0]
    return words + [str(out)] if words else ["task", "attach", "get", *attachment, "--out", str(out)]


@pytest.mark.parametrize("command", list(COMMANDS))
def test_a_link_at_the_out_path_is_written_through_and_stays_a_link(cli, attachment, tmp_path, command):
    holds_payload = COMMANDS[command][2]
    for case, (make, stdout) in LINK_CASES.items():
        folder = tmp_path / case.replace(" ", "-").replace(",", "").replace("'", "")
        folder.mkdir()
        out, target = make(folder)
        links = link_texts(out)
        args = out_args(command, attachment, out)
        if stdout is None:
            r = run_with_stdout(cli, args, None)
            printed = r.stdout
        else:
            first, mode = stdout
            shell_file = folder / "stdout"
            shell_file.write_bytes(first)
            with open(shell_file, mode) as opened:
                opened.seek(0, os.SEEK_END)
                r = run_with_stdout(cli, args, opened)
            printed = shell_file.read_bytes()
            assert printed.startswith(first), case  # what the shell put there stays
            printed = printed[len(first):]
        assert r.returncode == 0, (case, r.stderr)
        assert r.stderr.decode().splitlines()[-1].endswith(f" to {out}"), (case, r.stderr)  # as typed
        assert link_texts(out) == links, case
        if target is not None:
            written = target.read_bytes()
            # Owner-only like every file the commands make: the plaintext must not keep the old file's
            # wider mode.
            assert stat.S_IMODE(os.stat(target).st_mode) == 0o600, case
        elif command == "attach":  # the payload, then the result object printed after it
            written, printed = printed[:len(PAYLOAD)], printed[len(PAYLOAD):]
            assert json.loads(printed)["out"] == str(out), case
        else:
            written = printed
        assert holds_payload(written), (case, written[:200])


# Links that lead nowhere: where, to what, and the path the refusal names.
DANGLING = {
    "dangling link": [("out", "missing.json")],
    "link into a missing folder": [("out", "no-folder/out.json")],
    "chain ending nowhere": [("out", "latest"), ("latest", "missing.json")],
}


@pytest.mark.parametrize("command", list(COMMANDS))
def test_a_link_that_leads_nowhere_is_refused_and_left_as_it_is(cli, attachment, tmp_path, command):
    failure = COMMANDS[command][1]
    for case, links in DANGLING.items():
        folder = tmp_path / case.replace(" ", "-")
        folder.mkdir()
        for where, to in links:
            os.symlink(to, folder / where)
        out = folder / "out"
        r = run_with_stdout(cli, out_args(command, attachment, out), None)
        assert r.returncode == 6, (case, r.stderr)
        missing = folder / links[-1][1]
        assert r.stderr.decode().splitlines()[-1] == (f"korvella: configuration error: {failure}{out}: "
                                                      f"a link to {missing}, which does not exist"), case
        assert [os.readlink(folder / where) for where, _ in links] == [to for _, to in links], case
        assert sorted(os.listdir(folder)) == sorted(where for where, _ in links), case


def in_place_refusal(owner, mode, file):
    """What follows "a file" in the refusal to write `file` in place, by its owner (None: yours)."""
    if owner is not None:
        return f"of uid {owner} that is not yours and can only be written in place; name a file of your own"
    return (f"of yours with mode {mode:04o} that can only be written in place, and that others may read or write: a "
            "change of mode would not close what they opened already. Once nobody else holds it open, make it "
            f"owner-only (`chmod 600 {file}`) and run the command again, or name another file")


# A file mounted on its own (a container's single-file volume) cannot be renamed over: whose it is
# and its mode decide, whether `--out` names it or a link of the user's to it (None: written).
MOUNTED = {
    "the user's owner-only file": (None, 0o600),
    "the user's file that the group may read": (None, 0o640),
    "the user's file that others may write": (None, 0o602),
    "another user's file": (NOBODY, 0o644),
}


def test_a_file_mounted_on_its_own_follows_one_rule_however_out_names_it(cli, tmp_path):
    # The mount is made in a mount namespace of the command's own, so nothing outside it sees it.
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("a bind mount takes root and unshare")
    script = 'mount --bind "$1" "$1" || exit 99; exec "$2" export --plaintext --out "$3"'
    for case, (owner, mode) in MOUNTED.items():
        for named in ("directly", "through a link"):
            folder = tmp_path / f"{case} {named}".replace(" ", "-").replace("'", "")
            (folder / "mnt").mkdir(parents=True)
            mine = folder / "mnt" / "mine.json"
            mine.write_bytes(b"an older and longer content that must not survive")
            os.chown(mine, NOBODY if owner else 0, NOBODY if owner else 0)
            os.chmod(mine, mode)
            out, file, through = mine, mine, ""
            if named == "through a link":
                (folder / "links").mkdir()
                out, file = folder / "links" / "mine.link", folder / "links" / "../mnt/mine.json"
                os.symlink("../mnt/mine.json", out)
                through = f"a link to {file}, "
            before = os.stat(mine)

            def export():
                return subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", mine,
                                       os.environ.get("KORVELLA_BIN", "korvella"), out], env=cli.env,
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            r = export()
            if r.returncode == 99:
                pytest.skip("no bind mounts here")
            key = (case, named)
            if owner is None and mode == 0o600:
                assert r.returncode == 0, (key, r.stderr)
                assert r.stderr.splitlines()[-1] == f"exported (plaintext) {len(mine.read_bytes())} bytes to {out}", key
                assert written_document(mine.read_bytes(), "plaintext"), key
            else:
                assert r.returncode == 6, (key, r.stderr)
                assert r.stderr.splitlines()[-1] == (f"korvella: configuration error: could not write {out}: "
                                                     f"{through}a file {in_place_refusal(owner, mode, file)}"), key
                assert mine.read_bytes() == b"an older and longer content that must not survive", key
            after = os.stat(mine)
            assert (after.st_ino, after.st_uid, stat.S_IMODE(after.st_mode)) == (before.st_ino, before.st_uid, mode)
            if owner is None and mode != 0o600:
                # The way out it names: owner-only, the same command writes it.
                os.chmod(file, 0o600)
                assert export().returncode == 0, key
                assert written_document(mine.read_bytes(), "plaintext"), key


@pytest.fixture(scope="module")
def jo_and_eve(local_accounts):
    """Jo, who runs korvella, and Eve, another user of the same machine."""
    return local_accounts.user("jo"), local_accounts.user("eve")


@pytest.fixture
def jo(sim, account, home, local_accounts, jo_and_eve):
    """korvella as Jo, logged in, from a home of Jo's own; with the task and attachment to download."""
    user = jo_and_eve[0]
    machine = Korvella(user, local_accounts.home(user), sim.url)
    machine.login(EMAIL, PASSWORD)
    [task] = sim.add_tasks(EMAIL, [{"projectId": home, "content": {"title": "Receipts"},
                                    "attachments": [{"fileName": "receipt.txt", "data": PAYLOAD.decode()}]}])
    machine.attachment = task["id"], sim.task(task["id"])["attachments"][0]["id"]
    return machine


def folder_in(base, owner, mode):
    folder = tempfile.mkdtemp(dir=base)
    if owner is not None:
        owner.own(folder, mode)
    os.chmod(folder, mode)
    return folder


def file_in(folder, name, owner, mode, content):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(content)
    return owner.own(path, mode)


def link_of(account, link, target):
    os.symlink(target, link)
    return account.own(link, 0)


# Where Eve's file lies: a folder anyone may add to but where only an entry's owner renames it (as
# /tmp), or a folder of Eve's that Jo may only read. Either way a rename cannot reach the file.
EVES_FOLDERS = {"sticky shared folder": (None, 0o1777), "Eve's own folder": ("eve", 0o755)}
EVES_NOTES = b"Eve's own notes, which she reads"


def test_another_users_file_a_rename_cannot_reach_is_written_neither_directly_nor_through_a_link(
        jo, jo_and_eve, local_accounts):
    jo_user, eve = jo_and_eve
    for command, (_, failure, _) in COMMANDS.items():
        for place, (owner, mode) in EVES_FOLDERS.items():
            folder = folder_in(local_accounts.base, eve if owner else None, mode)
            target = file_in(folder, "notes.json", eve, 0o666, EVES_NOTES)
            link = link_of(jo_user, os.path.join(jo.home, f"{command}.link"), target)
            for named, through in ((link, f"a link to {target}, "), (target, "")):
                r = jo(*out_args(command, jo.attachment, named))
                case = (command, place, named)
                assert r.returncode == 6, (case, r.stderr)
                assert r.stderr.splitlines()[-1] == (
                    f"korvella: configuration error: {failure}{named}: {through}a file of uid {eve.uid} "
                    "that is not yours and can only be written in place; name a file of your own"), case
                after = os.stat(target)
                with open(target, "rb") as f:
                    assert f.read() == EVES_NOTES, case
                assert (after.st_uid, stat.S_IMODE(after.st_mode)) == (eve.uid, 0o666), case
                assert os.listdir(folder) == ["notes.json"], case  # no temporary left behind
            assert os.readlink(link) == target, case
            os.unlink(link)


def written_at(command, data):
    """The bytes a command wrote at the start of its standard output (a download's result object
    follows them)."""
    return data[:len(PAYLOAD)] if command == "attach" else data


def test_the_users_own_files_through_links_and_the_descriptors_they_give_are_written(jo, jo_and_eve,
                                                                                   local_accounts):
    jo_user, eve = jo_and_eve
    elsewhere = local_accounts.home(jo_user)  # another folder of Jo's
    eves = folder_in(local_accounts.base, eve, 0o755)
    for command, (_, failure, holds_payload) in COMMANDS.items():
        # A link to a file of Jo's in another folder of Jo's: replaced there by a rename.
        mine = file_in(elsewhere, f"{command}.json", jo_user, 0o644, b"an older and longer content")
        link = link_of(jo_user, os.path.join(jo.home, f"{command}.link"), mine)
        r = jo(*out_args(command, jo.attachment, link))
        assert r.returncode == 0, (command, r.stderr)
        assert holds_payload(open(mine, "rb").read()), command
        assert (os.stat(mine).st_uid, stat.S_IMODE(os.stat(mine).st_mode)) == (jo_user.uid, 0o600), command
        assert os.readlink(link) == mine

        # A file of Jo's in Eve's folder, which takes no new file from Jo, named through a link or
        # directly: with the usual mode, refused; made owner-only, written in place.
        kept = file_in(eves, f"{command}.json", jo_user, 0o644, b"an older and longer content")
        before = os.stat(kept)
        os.unlink(link)
        link_of(jo_user, link, kept)
        for named, through in ((link, f"a link to {kept}, "), (kept, "")):
            os.chmod(kept, 0o644)
            r = jo(*out_args(command, jo.attachment, named))
            assert r.returncode == 6, (command, named, r.stderr)
            assert r.stderr.splitlines()[-1] == (f"korvella: configuration error: {failure}{named}: {through}a file "
                                                 f"{in_place_refusal(None, 0o644, kept)}"), (command, named)
            assert open(kept, "rb").read() == b"an older and longer content", (command, named)
            os.chmod(kept, 0o600)
            r = jo(*out_args(command, jo.attachment, named))
            assert r.returncode == 0, (command, named, r.stderr)
            after = os.stat(kept)
            assert holds_payload(open(kept, "rb").read()), (command, named)
            assert (after.st_ino, after.st_uid, stat.S_IMODE(after.st_mode)) == (before.st_ino, jo_user.uid, 0o600)
            with open(kept, "wb") as f:
                f.write(b"an older and longer content")

        # Descriptors the shell gave, on a file with the usual mode: written from where they stand, the
        # file's mode its own. (The descriptor, the shell's redirection, what the file keeps of before.)
        for given, redirect, kept in (("/proc/self/fd/1", '>"$1"', b""),
                                      ("/dev/fd/3", '3>>"$1"', b"earlier output\n")):
            shell_file = file_in(jo.home, "shell-output", jo_user, 0o644, b"earlier output\n")
            words = " ".join(f"'{w}'" for w in out_args(command, jo.attachment, given))
            r = jo_user.run("sh", "-c", f'exec "$0" {words} {redirect}', os.environ.get("KORVELLA_BIN", "korvella"),
                            shell_file, env=jo.env)
            assert r.returncode == 0, (command, given, r.stderr)
            data = open(shell_file, "rb").read()
            assert data.startswith(kept), (command, given)
            assert holds_payload(written_at(command, data[len(kept):])), (command, given)
            assert stat.S_IMODE(os.stat(shell_file).st_mode) == 0o644, (command, given)
            os.unlink(shell_file)
