"""`korvella self-update` against a local release host, with the programs it installs built
from the freshly built ones (their version bumped), and the archives a hostile host could
serve instead."""
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import tarfile

import pytest

from conftest import KORVELLA, KORVELLA_MCP
from release_server import ReleaseServer

TARGET = "x86_64-unknown-linux-gnu"
PROGRAMS = ("korvella", "korvella-mcp")


def version_of(program):
    # korvella prints its version on standard output, korvella-mcp on standard error (its
    # standard output is for MCP messages only).
    r = subprocess.run([program, "--version"], capture_output=True, text=True, check=True)
    return re.match(r"\S+ (\d+\.\d+\.\d+) ", r.stdout + r.stderr).group(1)


def bumped(version):
    major, minor, patch = version.split(".")
    newer = "9" * len(patch)
    assert newer != patch, "the test bumps the patch number in place"
    return f"{major}.{minor}.{newer}"


def tar_gz(entries):
    """entries: (name, bytes) for regular files, or TarInfo objects with their data."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w:gz", compresslevel=1) as tar:
        for entry in entries:
            if isinstance(entry, tarfile.TarInfo):
                tar.addfile(entry)
            else:
                name, data = entry
                info = tarfile.TarInfo(name)
                info.size = len(data)
                info.mode = 0o755
                tar.addfile(info, io.BytesIO(data))
    return raw.getvalue()


def entry_declaring(name, size):
    """A tar.gz whose one entry claims `size` bytes but carries a few: what a bomb looks like
    to a reader that checks the header first."""
    info = tarfile.TarInfo(name)
    info.size = size
    return gzip.compress(info.tobuf(format=tarfile.USTAR_FORMAT) + b"\0" * 4096)


class Release:
    """The current programs, the same programs with a bumped version, and the release host."""

    def __init__(self, root):
        self.current = version_of(KORVELLA)
        self.newer = bumped(self.current)
        self.built = {"korvella": KORVELLA, "korvella-mcp": KORVELLA_MCP}
        self.bumped = {}
        for name, path in self.built.items():
            data = open(path, "rb").read()
            assert data.count(self.current.encode()) > 0
            self.bumped[name] = data.replace(self.current.encode(), self.newer.encode())
        probe = root / "probe"
        probe.write_bytes(self.bumped["korvella"])
        probe.chmod(0o755)
        assert version_of(str(probe)) == self.newer
        probe.unlink()  # a sanitizer build's program is some hundred megabytes
        self.archive = tar_gz([(f"korvella-{self.newer}/{n}", d) for n, d in self.bumped.items()])
        self.server = ReleaseServer().start()

    def publish(self, channel, archive, version=None, archive_name=None, sha256=None, announced=None,
                artifacts=None):
        name = archive_name or f"korvella-{version or self.newer}-{TARGET}.tar.gz"
        manifest = {
            "version": version or self.newer,
            "artifacts": artifacts if artifacts is not None else [
                {"target": "aarch64-unknown-linux-gnu", "archive": "other.tar.gz", "sha256": "0" * 64},
                {"target": TARGET, "archive": name, "sha256": sha256 or hashlib.sha256(archive).hexdigest()},
            ],
        }
        self.server.publish(f"/{channel}/manifest.json", json.dumps(manifest).encode())
        self.server.publish(f"/{channel}/{name}", archive, announced=announced)
        return name


@pytest.fixture(scope="module")
def release(tmp_path_factory):
    r = Release(tmp_path_factory.mktemp("release"))
    r.publish("latest", r.archive)
    yield r
    r.server.stop()


@pytest.fixture
def prefix(tmp_path):
    """A copy of the installed programs in a folder of their own, removed after the test: the
    sanitizer build's programs are some hundred megabytes, and pytest keeps the folders of its
    last runs."""
    folder = tmp_path / "prefix"
    folder.mkdir()
    for name, path in (("korvella", KORVELLA), ("korvella-mcp", KORVELLA_MCP)):
        shutil.copy2(path, folder / name)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def installed(prefix, env, release):
    """Runs the copy in `prefix` with the release host as its download host."""
    def run(*args, extra_env=None):
        e = dict(env, KORVELLA_DOWNLOAD_BASE_URL=release.server.base_url)
        e.update(extra_env or {})
        return subprocess.run([str(prefix / "korvella"), *args], env=e, capture_output=True, text=True,
                              timeout=120)
    return run


def state_of(folder):
    """Names and identities of the files in a folder: a replaced file has a new inode."""
    return {p.name: (p.stat().st_ino, p.stat().st_size, p.stat().st_mode) for p in folder.iterdir()}


@pytest.mark.parametrize("flags", [["--check"], ["--dry-run"], ["--check", "--force"]])
def test_check_reports_the_newer_version_and_downloads_nothing(installed, release, prefix, flags):
    before = state_of(prefix)
    r = installed("self-update", *flags)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert re.fullmatch(rf"installed: {re.escape(release.current)} \([0-9a-f]{{12}}, \S+Z\)", lines[0])
    assert lines[1:] == [
        f"latest stable: {release.newer}",
        f"target: {TARGET}",
        f"artifact: korvella-{release.newer}-{TARGET}.tar.gz",
        "status: update available; run `korvella self-update`",
    ]
    assert release.server.asked_for(f"/latest/korvella-{release.newer}-{TARGET}.tar.gz") == 0
    assert state_of(prefix) == before


def test_self_update_replaces_both_programs(installed, release, prefix):
    modes = {n: (prefix / n).stat().st_mode for n in PROGRAMS}
    r = installed("self-update")
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[0] == f"Installed Korvella CLI binaries {release.newer} for {TARGET} in {prefix}."
    assert sorted(os.listdir(prefix)) == list(PROGRAMS)  # no staging folder, no backups
    for name in PROGRAMS:
        assert version_of(str(prefix / name)) == release.newer
        assert (prefix / name).stat().st_mode == modes[name]
    # The new program reads the same manifest as up to date.
    again = installed("self-update")
    assert again.returncode == 0, again.stderr
    assert again.stdout == f"Korvella {release.newer} is already up to date for stable. Use --force to reinstall.\n"


def test_without_libarchive_the_update_fails_with_nothing_replaced(installed, release, prefix, tmp_path):
    # libarchive is opened only to unpack; a file of its name that is no library, found first,
    # stands for a machine without it.
    unloadable = tmp_path / "unloadable"
    unloadable.mkdir()
    (unloadable / "libarchive.so.13").write_bytes(b"")
    before = state_of(prefix)
    r = installed("self-update", extra_env={"LD_LIBRARY_PATH": str(unloadable)})
    assert (r.returncode, r.stdout) == (6, "")
    assert r.stderr == ("korvella: configuration error: could not read tar archive: could not load libarchive.so.13 "
                        f"({unloadable}/libarchive.so.13: file too short)\n")
    assert state_of(prefix) == before
    assert version_of(str(prefix / "korvella")) == release.current


def test_nothing_to_install_unless_forced(installed, release, prefix):
    release.publish("same", release.archive, version=release.current)
    release.publish("older", release.archive, version="0.0.1")
    before = state_of(prefix)
    same = installed("self-update", "--channel", "same")
    assert same.returncode == 0, same.stderr
    assert same.stdout == f"Korvella {release.current} is already up to date for same. Use --force to reinstall.\n"
    older = installed("self-update", "--channel", "older")
    assert older.stdout == (f"Korvella {release.current} is newer than older 0.0.1; "
                            "use --force to reinstall from older.\n")
    assert state_of(prefix) == before

    forced = installed("self-update", "--channel", "same", "--force")
    assert forced.returncode == 0, forced.stderr
    assert version_of(str(prefix / "korvella")) == release.newer  # the archive was installed
    assert sorted(os.listdir(prefix)) == list(PROGRAMS)


def climbing_archive(release):
    return tar_gz([("../korvella", b"#!/bin/sh\necho climbed\n")])


def symlink_archive(release, planted):
    link = tarfile.TarInfo("korvella")
    link.type = tarfile.SYMTYPE
    link.linkname = str(planted)
    return tar_gz([link, ("korvella-mcp", release.bumped["korvella-mcp"])])


HOSTILE = {
    # name: (how it is published, exit code, what the error line says)
    "badsum": (lambda r, t: r.publish("badsum", r.archive, sha256="ab" * 32), 1,
               "korvella: refused: download checksum mismatch for Korvella artifact: expected " + "ab" * 32),
    "truncated": (lambda r, t: r.publish("truncated", r.archive[: len(r.archive) // 2]), 6,
                  "korvella: configuration error: could not "),
    "climb": (lambda r, t: r.publish("climb", climbing_archive(r)), 6,
              "korvella: configuration error: Korvella archive is missing required binaries: korvella-mcp"),
    "symlink": (lambda r, t: r.publish("symlink", symlink_archive(r, t / "planted")), 6,
                "korvella: configuration error: Korvella archive is missing required binaries: korvella\n"),
    "oversized": (lambda r, t: r.publish("oversized", r.archive, announced=600 << 20), 1,
                  "exceeds 512 MiB"),
    "bomb": (lambda r, t: r.publish("bomb", entry_declaring("korvella", 2 << 30)), 6,
             "korvella: configuration error: could not read tar entry: the archive unpacks to more than 1024 MiB"),
}


@pytest.mark.parametrize("channel", sorted(HOSTILE))
def test_hostile_archives_are_refused_with_nothing_replaced(installed, release, prefix, tmp_path, channel):
    publish, code, message = HOSTILE[channel]
    publish(release, tmp_path)
    before = state_of(prefix)
    r = installed("self-update", "--channel", channel)
    assert r.returncode == code, r.stderr
    assert message in r.stderr
    assert r.stdout == ""
    assert state_of(prefix) == before
    assert not (tmp_path / "korvella").exists() and not (tmp_path / "planted").exists()
    assert version_of(str(prefix / "korvella")) == release.current


def test_manifest_text_reaches_the_terminal_without_control_characters(installed, release, prefix):
    # The version still reads: what follows its "-" is a pre-release suffix.
    release.publish("control", release.archive, version=release.newer + "-\x1b[2J\x07",
                    archive_name="korvella\x1b]0;owned\x07.tar.gz")
    check = installed("self-update", "--check", "--channel", "control")
    assert check.returncode == 0, check.stderr
    assert f"latest control: {release.newer}-[2J\n" in check.stdout
    assert "artifact: korvella]0;owned.tar.gz\n" in check.stdout
    before = state_of(prefix)
    # Served under its own name only; the request names it percent-encoded, as one segment.
    update = installed("self-update", "--channel", "control")
    assert update.returncode == 1
    assert "download host returned 404 Not Found for " in update.stderr
    assert "korvella%1B%5D0%3Bowned%07.tar.gz" in update.stderr
    for out in (check.stdout, check.stderr, update.stdout, update.stderr):
        assert not re.search(r"[\x00-\x08\x0b-\x1f\x7f]", out), repr(out)
    assert state_of(prefix) == before


# Compared as text, any version that does not read would count as newer and be installed.
@pytest.mark.parametrize("channel, version", [("negative", "-1.-1.-1"), ("nightly", "nightly")])
def test_a_manifest_whose_version_does_not_read_is_refused(installed, release, prefix, channel, version):
    name = release.publish(channel, release.archive, version=version)
    before = state_of(prefix)
    for flags in ([], ["--check"], ["--force"]):
        r = installed("self-update", "--channel", channel, *flags)
        assert (r.returncode, r.stdout) == (1, ""), (flags, r.stderr)
        assert r.stderr == (f"korvella: refused: the release manifest's version `{version}` is not a version "
                            "(MAJOR.MINOR.PATCH)\n")
    assert release.server.asked_for(f"/{channel}/{name}") == 0
    assert state_of(prefix) == before


def test_a_failed_second_swap_puts_the_first_back(installed, release, prefix):
    # Made to fail by a target that no file can replace: a folder with something in it.
    (prefix / "korvella-mcp").unlink()
    (prefix / "korvella-mcp").mkdir()
    (prefix / "korvella-mcp" / "keep").write_text("x")
    before = state_of(prefix)
    r = installed("self-update")
    assert r.returncode == 6
    assert f"korvella: configuration error: could not replace {prefix}/korvella-mcp: " in r.stderr
    assert state_of(prefix) == before
    assert version_of(str(prefix / "korvella")) == release.current


def test_release_errors_from_the_host(installed, release):
    release.publish("noartifact", release.archive, artifacts=[
        {"target": "aarch64-unknown-linux-gnu", "archive": "a.tar.gz", "sha256": "0" * 64}])
    cases = [
        (["--channel", "missing"], 1,
         f"korvella: http error: download host returned 404 Not Found for "
         f"{release.server.base_url}/missing/manifest.json\n"),
        (["--check", "--channel", "noartifact"], 6,
         f"korvella: configuration error: no Korvella release artifact for target `{TARGET}` in manifest "
         f"version {release.newer}\n"),
        (["--channel", "beta.2"], 6,
         "korvella: configuration error: release channel `beta.2` contains unsupported characters\n"),
        (["--download-base-url", "http://downloads.example.test"], 6,
         "korvella: configuration error: download base URL `http://downloads.example.test` must use https "
         "(plain http only to this machine)\n"),
    ]
    for args, code, line in cases:
        r = installed("self-update", *args)
        assert (r.returncode, r.stderr) == (code, line), args
