"""Helpers of the organization tests: the second and third accounts, and the recovery
phrase turned back into the organization key the way a recovery would, in Python."""
import base64
import hashlib
import json
import os
import pty
import re
import select
import shlex
import subprocess
import time

import nacl.bindings
import nacl.pwhash

from auth_support import EMAIL, PASSWORD

MARK, TESS = "mark@korvella.example", "tess@korvella.example"
NOT_A_TTY = ("configuration error: refusing a destructive operation without --yes (stdin is not a TTY); "
             "pass --yes to confirm")
EARLY_NOTICE = ("\nkorvella: the service now holds the new organization key, and the rotation is still running\n"
                "(projects are re-keyed next, then the old key is purged). Its NEW recovery phrase, shown now in\n"
                "case this command stops before the end:\n")
NOTICE = ("\nkorvella: ORGANIZATION RECOVERY PHRASE \u2014 write these 12 words down now. They are the only\n"
          "way to recover this organization's content if every admin loses their vault. Korvella has no\n"
          "copy: nobody, including the operator, can reissue them.\n")

_WORDS_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "crypto",
                             "bip39_english_words.cpp")


def english_words():
    """The standard BIP-39 English list (2048 words), as the source tree carries it."""
    with open(_WORDS_SOURCE, encoding="utf-8") as f:
        words = re.findall(r'"([a-z]+)"', f.read().split("{", 1)[1])
    assert len(words) == 2048 and words[0] == "abandon" and words[-1] == "zoo"
    return words


def phrase_entropy(phrase):
    """The 16 bytes a 12-word phrase encodes; its checksum (4 bits of SHA-256) must hold."""
    index = {w: i for i, w in enumerate(english_words())}
    words = phrase.split(" ")
    assert len(words) == 12, phrase
    bits = "".join(format(index[w], "011b") for w in words)
    entropy = int(bits[:128], 2).to_bytes(16, "big")
    assert format(hashlib.sha256(entropy).digest()[0] >> 4, "04b") == bits[128:], "bad checksum"
    return entropy


def recover_org_key(phrase, recovery_blob):
    """The organization private key under a "RecoveryWrap" blob, opened with the phrase:
    Argon2id of the entropy and the blob's salt, then the wrapped key (nonce, ciphertext)."""
    blob = json.loads(base64.b64decode(recovery_blob, validate=True))
    assert list(blob) == ["v", "saltRk", "memLimit", "opsLimit", "wrap"] and blob["v"] == 1
    key = nacl.pwhash.argon2id.kdf(32, phrase_entropy(phrase), base64.b64decode(blob["saltRk"]),
                                   opslimit=blob["opsLimit"], memlimit=blob["memLimit"])
    wrapped = base64.b64decode(blob["wrap"], validate=True)
    return nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(wrapped[24:], b"", wrapped[:24], key)


def recovery_grant(org, epoch):
    [grant] = [g for g in org["grants"] if g["kind"] == "RecoveryWrap" and g["keyEpoch"] == epoch]
    return grant["sealedBlob"]


def private_key(org, epoch):
    return base64.b64decode(org["privateKeys"][str(epoch)])


def early_phrase(stderr):
    """The phrase a rotation wrote on standard error as soon as the service held the new key."""
    assert stderr.startswith(EARLY_NOTICE), stderr
    return stderr[len(EARLY_NOTICE):].split("\n", 1)[0]


def killed_at(sim, kv, email, path, *args, method=None, after=0):
    """Runs `korvella` as `email` and kills it once it has sent its request to `path` (the
    matching one after `after` others), which the service holds and never applies: the state a
    crash or a power cut leaves. Answers the dead process's standard output and error."""
    sim.add_fault(path, method=method, after=after, delay=60, drop=True)
    process = subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), *args], env=dict(
        kv.env, KORVELLA_EMAIL=email), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        text=True)
    try:
        deadline = time.monotonic() + 60
        while not any(q["fault"] for q in sim.requests(path=path, method=method)):
            assert process.poll() is None, ("ended before it reached " + path, process.communicate())
            assert time.monotonic() < deadline, "never reached " + path
            time.sleep(0.02)
    finally:
        process.kill()
    out, err = process.communicate()
    sim.clear_faults()
    return out, err


def split_phrase_output(stdout):
    """The JSON printed before the phrase, and the phrase (the last line of standard output)."""
    body, phrase = stdout.rstrip("\n").rsplit("\n", 1)
    return json.loads(body), phrase


def row_commands(text):
    """The commands a removal row (or refusal) names, each as its words after `korvella`."""
    return [shlex.split(command) for command in re.findall(r"`korvella ([^`]*)`", text)]


def no_member_done(user_id, org_id, deleted, rekeyed):
    """What a removal of someone the member list does not list says on standard error: nobody
    was removed, this account's grants to them that it deleted, the projects it re-keyed."""
    plural = lambda ids: "s" if len(ids) > 1 else ""  # noqa: E731
    grants = (f"deleted this account's grant{plural(deleted)} {', '.join(deleted)} to them" if deleted else
              "this account held no live grant of theirs on the organization's projects")
    return (f"korvella: {user_id} is no member of organization {org_id} (a former member, or a mistyped id): nobody "
            f"was removed; {grants}; re-keyed project{plural(rekeyed)} {', '.join(rekeyed)} to the grants still live, "
            "since a former member may have copied their keys\n")


def no_member_report(report):
    """What the report says of the member: never removed, no member, and whether it is finished."""
    return report["removed"], report["isMember"], "alreadyRemoved" in report, report["finished"]


def as_typed(person, words, answer=b"y\n"):
    """`korvella WORDS` as `person` types it at a terminal: a question, when one comes, gets
    `answer`. Answers (exit code, standard output, what the terminal showed)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), *words],
                            env=dict(person.kv.env, **person.extra), stdin=slave, stdout=subprocess.PIPE,
                            stderr=slave, close_fds=True)
    os.close(slave)
    seen, answered = b"", False
    try:
        deadline = time.monotonic() + 120
        while True:
            assert time.monotonic() < deadline, seen
            if select.select([master], [], [], 0.2)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal's other side closed: the program ended
                    chunk = b""
                if not chunk and proc.poll() is not None:
                    break
                seen += chunk
            elif proc.poll() is not None:
                break
            if not answered and b"[y/N] " in seen:
                os.write(master, answer)
                answered = True
        out = proc.stdout.read().decode()
        return proc.wait(timeout=60), out, seen.decode().replace("\r\n", "\n")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)


__all__ = ["EMAIL", "PASSWORD", "MARK", "TESS", "NOT_A_TTY", "NOTICE", "EARLY_NOTICE", "recover_org_key",
           "recovery_grant", "private_key", "early_phrase", "killed_at", "split_phrase_output", "row_commands",
           "no_member_done", "no_member_report", "as_typed"]
