"""The README's quick start and its MCP host configuration, run as a newcomer runs them: the
simulator started by its own command line, every command of the session with the output the
README shows, then korvella-mcp started with nothing but the configuration's environment; and
what the README says each kind of failure prints, against what the programs print."""
import json
import os
import re
import shutil
import signal
import stat
import subprocess

import nacl.exceptions
import pytest

import reference_client as ref
from auth_support import CredentialFile
from conftest import KORVELLA, KORVELLA_MCP
from local_accounts import Korvella, local_accounts  # noqa: F401
from korvella_sim.client import ControlError
from sim_fixture import running_simulator

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
README = os.path.join(ROOT, "README.md")

UUID = r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"
TIME = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?Z"
# The hidden prompt of `auth login`: a person types the password there, the test pipes it in.
PROMPT = "Password:"
# A line of the README's output that stands for lines left out.
ELIDED = "…"
# What the README names that differs on the machine that runs it.
README_ADDRESS = "127.0.0.1:8787"
README_FOLDER = "/home/you/korvella-quickstart"
README_PROGRAMS = "$PWD/build/release"


def section(title):
    text = open(README, encoding="utf-8").read()
    start = text.index(f"\n## {title}\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end != -1 else len(text)]


def fenced_blocks(text, language):
    return re.findall(rf"^```{language}\n(.*?)^```$", text, re.S | re.M)


def session_steps(block):
    """(command, the lines it prints) for each "$ " line of a console block."""
    steps = []
    for line in block.splitlines():
        if line.startswith("$ "):
            steps.append((line[2:], []))
        else:
            steps[-1][1].append(line.rstrip())
    return steps


class Ids:
    """The ids the README shows, bound to the ids this run got at the same places."""

    def __init__(self):
        self.actual = {}

    def pattern(self, lines):
        groups = {}
        parts = []
        for line in lines:
            if line.strip() == ELIDED:
                parts.append(r"(?:[^\n]*\n)*?")
                continue
            for chunk in re.split(f"({UUID}|{TIME})", line):
                if re.fullmatch(UUID, chunk):
                    if chunk in self.actual:
                        parts.append(re.escape(self.actual[chunk]))
                    elif chunk in groups:
                        parts.append(f"(?P={groups[chunk]})")
                    else:
                        groups[chunk] = f"id{len(groups)}"
                        parts.append(f"(?P<{groups[chunk]}>{UUID})")
                elif re.fullmatch(TIME, chunk):
                    parts.append(TIME)
                else:
                    parts.append(re.escape(chunk))
            parts.append("\n")
        return "".join(parts), groups

    def match(self, lines, output):
        regex, groups = self.pattern(lines)
        found = re.fullmatch(regex, output)
        assert found, "the README shows:\n" + "\n".join(lines) + "\n\nthe program printed:\n" + output
        for readme_id, group in groups.items():
            self.actual[readme_id] = found.group(group)

    def apply(self, text):
        return re.sub(UUID, lambda m: self.actual.get(m.group(), m.group()), text)


@pytest.fixture
def simulator_by_hand():
    """The simulator started by the README's own command line, on a free port instead of its own."""
    [block] = fenced_blocks(section("Quick start"), "console")[:1]
    [(command, shown)] = session_steps(block)
    assert f"--port {README_ADDRESS.split(':')[1]}" in command and shown == [f"http://{README_ADDRESS}"]
    password = re.search(r"KORVELLA_SIM_PASSWORD='([^']*)'", command).group(1)
    proc = subprocess.Popen(["bash", "-c", command.replace("--port 8787", "--port 0")], cwd=ROOT,
                            stdout=subprocess.PIPE, text=True, start_new_session=True)
    try:
        url = proc.stdout.readline().strip()
        assert re.fullmatch(r"http://127\.0\.0\.1:\d+", url), url
        yield url.removeprefix("http://"), password
    finally:
        os.killpg(proc.pid, signal.SIGTERM)  # the group this fixture started: bash and the simulator
        proc.wait(timeout=30)


def test_the_quick_start_and_the_mcp_host_configuration_work_as_written(simulator_by_hand, tmp_path):
    address, password = simulator_by_hand
    programs = os.path.dirname(shutil.which(KORVELLA))
    assert os.path.samefile(os.path.dirname(shutil.which(KORVELLA_MCP)), programs)
    home = tmp_path / "home"
    home.mkdir()
    folder = str(home / "korvella-quickstart")

    def on_this_machine(text):
        return text.replace(README_ADDRESS, address).replace(README_FOLDER, folder)

    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
    env["HOME"] = str(home)
    ids = Ids()
    exports = []
    steps = [step for block in fenced_blocks(section("Quick start"), "console")[1:] for step in session_steps(block)]
    for step in ("korvella auth login", "korvella task add", "korvella task list", "korvella task get",
                 "korvella task done", "korvella --email friend@example.com share grants",
                 "korvella --email friend@example.com share accept",
                 "korvella --email friend@example.com task list --all"):
        assert any(step in command for command, _ in steps), step
    for command, shown in steps:
        command = ids.apply(on_this_machine(command)).replace(README_PROGRAMS, programs)
        shown = [on_this_machine(line) for line in shown]
        typed = None
        if shown[:1] == [PROMPT]:
            typed, shown = password + "\n", shown[1:]
        r = subprocess.run(["bash", "-c", "\n".join(exports + [command])], cwd=ROOT, env=env, input=typed,
                           stdin=None if typed else subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=120)
        assert r.returncode == 0, f"$ {command}\n{r.stdout}"
        ids.match(shown, "".join(line.rstrip() + "\n" for line in r.stdout.splitlines()))
        if command.startswith("export "):
            exports.append(command)
    done_task = ids.apply(re.search(r"korvella task done (\S+)", "\n".join(c for c, _ in steps)).group(1))
    # The trial's folder is the one in the home, made owner-only by the login.
    assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700

    # The host starts the server with the configuration's environment alone: no HOME, no
    # desktop session, no PATH (the sanitizers' settings of a test build aside).
    [block] = fenced_blocks(section("Using it from an MCP host"), "json")
    server = json.loads(block)["mcpServers"]["korvella"]
    assert server["command"].endswith("/build/release/korvella-mcp")
    server_env = {k: on_this_machine(v) for k, v in server["env"].items()}
    server_env.update({k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS") if k in os.environ})
    requests = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                    "clientInfo": {"name": "readme-host", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
         "params": {"name": "list_tasks", "arguments": {"include_completed": True}}},
    ]
    r = subprocess.run([KORVELLA_MCP, *server.get("args", [])], env=server_env, cwd=tmp_path,
                       input="".join(json.dumps(m) + "\n" for m in requests), capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    answers = {a["id"]: a for a in map(json.loads, r.stdout.splitlines()) if "id" in a}
    result = answers[2]["result"]
    assert not result.get("isError"), result
    tasks = json.loads(result["content"][0]["text"])["tasks"]
    assert [(t["id"], t["title"], t["isCompleted"]) for t in tasks] == [(done_task, "Buy milk", True)]

    def trial(command, typed=None):
        r = subprocess.run(["bash", "-c", "\n".join(exports + [command])], cwd=ROOT, env=env, input=typed,
                           stdin=None if typed else subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        assert r.returncode == 0, (command, r.stderr)
        return r.stdout

    # Agents tried on the way: one that stays, with the task shared with it, one removed and one revoked
    # before the purges.
    agents = {}
    for kind in ("kept", "rm", "revoke"):
        agents[kind] = json.loads(trial("korvella --json agent add", typed=f"Helper {kind}\n"))["id"]
        trial(f"korvella agent token issue {agents[kind]}")
    trial(f"korvella share task {done_task} --member-agent {agents['kept']}")
    trial(f"korvella --yes agent rm {agents['rm']}")
    trial(f"korvella agent revoke {agents['revoke']}")

    # The end of the trial: the first purge forgets the current account only, the second the other.
    first, second = "korvella auth logout --purge", "korvella --email friend@example.com auth logout --purge"
    reads = f"korvella --api-url http://{README_ADDRESS} --email me@example.com --agent AGENT_ID task list --all"
    readme_says(f"To end the trial, `{first}` forgets the current account only: its session and password, and the "
                f"saved account. The second account's password and session stay in `credentials/` until `{second}` "
                "forgets them too",
                "Neither purge forgets an agent: the secret keys of each agent made here and its token stay in "
                f"`credentials/`, and `{reads}` still reads what was shared with it. If you tried agents, run "
                "`korvella agent rm AGENT_ID` for each before the purges, which forgets its keys and token here "
                "(`korvella agent revoke AGENT_ID` forgets its keys and keeps its token's entry), or delete the folder.")
    store = CredentialFile(folder)
    kept = {email: lambda e=email: (store.get("korvella-mcp", e), store.token_cache(e)[0]) for email in
            ("me@example.com", "friend@example.com")}
    assert all(None not in entries() for entries in kept.values())
    for command, forgotten in ((first, "me@example.com"), (second, "friend@example.com")):
        trial(command)
        assert kept.pop(forgotten)() == (None, None), command
        assert all(None not in entries() for entries in kept.values()), command

    def agent_entries(kind):
        user = f"me@example.com#{agents[kind]}"
        return store.get("korvella-cli-agent", user) is not None, store.get("korvella-cli-agent-token", user) is not None

    assert [agent_entries(kind) for kind in ("kept", "rm", "revoke")] == [(True, True), (False, False), (False, True)]
    listed = trial(on_this_machine(reads).replace("AGENT_ID", agents["kept"]))
    assert listed.startswith(f"[x] Buy milk  (priority=Medium)  {done_task}\n"), listed

    # The agent mode of the MCP host's configuration still takes the owner's e-mail.
    readme_says("`KORVELLA_EMAIL`, the owner's e-mail, is still required: the agent's entries are kept under it.")
    agent_env = dict(server_env, KORVELLA_AGENT_PROFILE=agents["kept"])
    r = subprocess.run([KORVELLA_MCP], env={k: v for k, v in agent_env.items() if k != "KORVELLA_EMAIL"},
                       cwd=tmp_path, input="", capture_output=True, text=True, timeout=60)
    assert (r.returncode, r.stderr) == (1, 'Error: Config("KORVELLA_EMAIL is not set")\n')
    [listed] = mcp_tool_results(agent_env, [("list_tasks", {"include_completed": True})])
    assert [t["title"] for t in json.loads(listed["content"][0]["text"])["tasks"]] == ["Buy milk"], listed


EMAIL = "me@example.com"
SIM_PASSWORD = "correct horse battery staple"
TASK = "01a28d72-fe7e-734f-83ef-0f8c10413919"


def words(text):
    return " ".join(text.split())


@pytest.fixture(scope="module")
def failures(simulator, tmp_path_factory):
    """An account with one of each thing that fails: a calendar block to clash with, a task that
    does not open, a backup of records already there, an export with a task of no project. No
    case changes what the next one finds."""
    simulator.reset()
    simulator.create_account(EMAIL, SIM_PASSWORD)
    folder = tmp_path_factory.mktemp("failures")
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
    env.update(HOME=str(folder), KORVELLA_CONFIG_DIR=str(folder / "config"), KORVELLA_CREDENTIAL_STORE="file",
               KORVELLA_DISABLE_UPDATE_NOTIFIER="1", KORVELLA_API_URL=simulator.url, KORVELLA_EMAIL=EMAIL,
               KORVELLA_PASSWORD=SIM_PASSWORD)

    def run(*args, input=None, extra=None):
        return subprocess.run([KORVELLA, *args], env=dict(env, **(extra or {})), input=input, capture_output=True,
                              text=True, timeout=120, stdin=None if input is not None else subprocess.DEVNULL)

    assert run("auth", "login").returncode == 0
    simulator.add_calendar_blocks(EMAIL, [{"title": "Dentist", "startsAt": "2026-12-20T09:00:00Z",
                                           "endsAt": "2026-12-20T10:00:00Z"}])
    [task] = simulator.add_tasks(EMAIL, [{"content": {"title": "Buy milk"}}])
    simulator.corrupt("task", task["id"])
    backup = str(folder / "backup.json")
    assert run("maint", "backup", "--out", backup).returncode == 0
    export = folder / "export.json"
    export.write_text(json.dumps({"format": "korvella-export", "mode": "plaintext",
                                  "tasks": [{"title": "Orphan", "projectId": TASK}]}))
    return run, {"backup": backup, "export": str(export)}


def kind(code, stream, quoted, args, extra=None, typed=None):
    return pytest.param(code, stream, quoted, args, extra, typed, id=f"{code}-{'-'.join(args[:2])}")


# Each failure kind the README's exit codes describe: the code, the stream and a text the README
# quotes for it, which the program must print.
FAILURE_KINDS = [
    kind(2, "stderr", "error: ", ("task", "lsit")),
    kind(4, "stderr", "korvella: api error 404: ", ("task", "get", TASK)),
    kind(6, "stderr", "korvella: configuration error: ", ("project", "add")),
    kind(3, "stderr", "korvella: could not unlock: invalid credentials or unreadable key material",
         ("task", "list"), {"KORVELLA_PASSWORD": "not it"}),
    kind(5, "stderr", "[conflict] not applied — adjust the time or pass --allow-soft-conflict:",
         ("calendar", "add", "--start", "2026-12-20T09:30:00Z", "--end", "2026-12-20T10:30:00Z"), typed="Lunch\n"),
    kind(7, "stdout", "<undecryptable>", ("task", "list")),
    kind(0, "stderr", "note: some items could not be fully read; the count still includes them.",
         ("--quiet", "task", "list")),
    kind(7, "stderr", "one or more items could not be searched because encrypted content did not open locally.",
         ("search", "milk")),
    kind(3, "stdout", "Session: not logged in (run `korvella auth login`)",
         ("auth", "status", "--email", "x@example.com")),
    kind(1, "stderr", "failed/skipped (", ("maint", "restore", "{backup}", "--yes")),
    kind(1, "stderr", "record(s) failed and were skipped:", ("import", "{export}")),
    # The MCP server ends with 1 whatever its error.
    kind(1, "stderr", "korvella: could not unlock: invalid credentials or unreadable key material", ("mcp",),
         {"KORVELLA_PASSWORD": "not it"}),
]


@pytest.mark.parametrize("code, stream, quoted, args, extra, typed", FAILURE_KINDS)
def test_each_failure_prints_what_the_readme_says(failures, code, stream, quoted, args, extra, typed):
    run, files = failures
    assert words(quoted) in words(section("Exit codes")), quoted
    r = run(*(a.format(**files) for a in args), extra=extra, input=typed)
    assert r.returncode == code, (r.returncode, r.stdout[-1000:], r.stderr)
    assert words(quoted) in words(getattr(r, stream)), (quoted, r.stdout[-1000:], r.stderr)


def test_korvella_mcp_fails_with_the_readmes_error_line(env):
    quoted = 'Error: Config("KORVELLA_EMAIL is not set")'
    assert quoted in words(section("Exit codes"))
    r = subprocess.run([KORVELLA_MCP], env=env, capture_output=True, text=True, timeout=60,
                       stdin=subprocess.DEVNULL)
    assert (r.returncode, r.stderr) == (1, quoted + "\n")


def readme_says(*quoted):
    text = words(open(README, encoding="utf-8").read())
    for q in quoted:
        assert words(q) in text, q


def account_runner(simulator, folder, email, password):
    """`korvella` for one account of the simulator, from a configuration folder of its own."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
    env.update(HOME=str(folder), KORVELLA_CONFIG_DIR=str(folder / "config"), KORVELLA_CREDENTIAL_STORE="file",
               KORVELLA_DISABLE_UPDATE_NOTIFIER="1", KORVELLA_PASSWORD=password)

    def run(*args, input=None, extra=None, unset=()):
        e = {k: v for k, v in dict(env, **(extra or {})).items() if k not in unset}
        return subprocess.run([KORVELLA, *args], env=e, input=input, capture_output=True, text=True, timeout=120,
                              stdin=None if input is not None else subprocess.DEVNULL)
    simulator.create_account(email, password)
    r = run("auth", "login", "--api-url", simulator.url, "--email", email)
    assert r.returncode == 0, r.stderr
    run.env = env
    return run


def test_a_share_moves_attachments_to_new_ids_and_auth_use_leaves_the_saved_address(simulator, tmp_path):
    readme_says('the old id then answers 404, and the share\'s result lists the moves under "carriedAttachments"',
                "`auth use EMAIL` for an account other than the saved one goes to the built-in address unless "
                "`--api-url` is given again (as here) or `KORVELLA_API_URL` is set")
    password = "pw for the attachment share"
    owner = account_runner(simulator, tmp_path, "ann@example.com", password)
    [task] = simulator.add_tasks("ann@example.com", [{"content": {"title": "Budget"},
                                                      "attachments": [{"fileName": "b.csv", "data": "rent,1\n"}]}])
    old = simulator.task(task["id"])["attachments"][0]["id"]
    simulator.create_account("ben@example.com", password, sharingIdentity=True)
    r = owner("--json", "share", "task", task["id"], "ben@example.com")
    assert r.returncode == 0, r.stderr
    [move] = json.loads(r.stdout)["carriedAttachments"]
    assert move["from"] == old and move["to"] != old
    gone = owner("task", "attach", "get", task["id"], old, "--out", str(tmp_path / old))
    assert (gone.returncode, gone.stderr.startswith("korvella: api error 404: ")) == (4, True), gone.stderr
    got = owner("task", "attach", "get", task["id"], move["to"], "--out", str(tmp_path / move["to"]))
    assert got.returncode == 0, got.stderr
    assert (tmp_path / move["to"]).read_text() == "rent,1\n"

    # The login of the second account saves it; going back to the first needs the address again.
    assert owner("auth", "login", "--api-url", simulator.url, "--email", "ben@example.com").returncode == 0
    for extra, address in (({}, "https://api.korvella.example"), ({"KORVELLA_API_URL": simulator.url}, simulator.url)):
        r = owner("auth", "use", "ann@example.com", extra=extra)
        assert (r.returncode, r.stdout) == (0, f"Current account: ann@example.com at {address}.\n"), r.stderr
    readme_says("Built in: `https://api.korvella.example`")


def test_listings_piped_content_and_calendar_moves_behave_as_the_readme_says(simulator, tmp_path):
    readme_says("with `--json` too, a listing prints its JSON",
                "content piped in must arrive within 1.5 s of the command reading it, else the command takes it as "
                "none (and a write that needs a title stops with exit code 6)",
                "`calendar move` seals the block's content again: the title comes from standard input, and the "
                "location from `--location`, which it clears when left out.")
    run = account_runner(simulator, tmp_path, "cal@example.com", "pw for the listings")
    [task] = simulator.add_tasks("cal@example.com", [{"content": {"title": "Buy milk"}}])
    r = run("-q", "--json", "task", "list")
    assert r.returncode == 0 and [t["title"] for t in json.loads(r.stdout)] == ["Buy milk"], r.stderr

    # A pipe that stays open and empty: the command does not wait for it past the limit.
    with subprocess.Popen([KORVELLA, "task", "add", "--project", task["projectId"]], env=run.env,
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as proc:
        code = proc.wait(timeout=60)
        proc.stdin.close()
        assert (code, proc.stdout.read()) == (6, ""), proc.stderr.read()
        assert proc.stderr.read().startswith("korvella: configuration error: task add requires a title")

    made = run("--json", "calendar", "add", "--start", "2026-12-21T09:00:00Z", "--end", "2026-12-21T10:00:00Z",
               "--location", "Main St", input="Dentist\n")
    block = json.loads(made.stdout)["id"]
    moved = run("--json", "calendar", "move", block, "--start", "2026-12-21T11:00:00Z", "--end",
                "2026-12-21T12:00:00Z", input="Dentist, later\n")
    assert moved.returncode == 0, moved.stderr
    got = json.loads(moved.stdout)
    assert (got["title"], got["location"], got["startsAt"]) == ("Dentist, later", None, "2026-12-21T11:00:00Z")


def held(simulator, task_id):
    """Whether the service holds the task."""
    try:
        simulator.task(task_id)
        return True
    except ControlError as e:
        assert e.status == 404, e
        return False


def test_restore_counts_a_task_of_a_shared_project_or_parent_among_the_failed_rows(simulator, tmp_path):
    readme_says("A task in a shared project or under a shared parent does not come back: the service creates one only "
                "with its sharing material, which a restore does not send, so such a task is counted among the "
                "failed/skipped rows, whether the backup was taken before the share or after.")
    owner_email, password = "rita@example.com", "pw for the restore"
    owner = account_runner(simulator, tmp_path, owner_email, password)
    simulator.create_account("sam@example.com", password, sharingIdentity=True)

    def made(*args, title):
        r = owner("--json", *args, input=title + "\n")
        assert r.returncode == 0, r.stderr
        return json.loads(r.stdout)["id"]

    crew, home = made("project", "add", title="Crew"), made("project", "add", title="Home")
    trip = made("task", "add", "--project", home, title="Trip")
    # In the project to be shared, under the parent to be shared, and a private one.
    rota = made("task", "add", "--project", crew, title="Rota")
    tickets = made("task", "add", "--project", home, "--parent", trip, title="Tickets")
    receipts = made("task", "add", "--project", home, title="Receipts")
    backups = {"before": str(tmp_path / "before.json"), "after": str(tmp_path / "after.json")}
    assert owner("maint", "backup", "--out", backups["before"]).returncode == 0
    for shared in (("project", crew), ("task", trip)):
        r = owner("share", *shared, "sam@example.com")
        assert r.returncode == 0, r.stderr
    assert owner("maint", "backup", "--out", backups["after"]).returncode == 0

    gone = [rota, tickets, receipts]
    for taken, backup in backups.items():
        for task in gone:
            assert owner("--yes", "task", "rm", task).returncode == 0, (taken, task)
        rows = json.loads(owner("--json", "--dry-run", "maint", "restore", backup).stdout)["wouldRestore"]
        r = owner("maint", "restore", backup, "--yes")
        # Only the private task comes back; every other row is still there or shared.
        assert (r.returncode, r.stderr) == (1, f"restored 1 record(s); {rows - 1} failed/skipped (e.g. already "
                                               "present or a dangling reference).\n"), taken
        assert [held(simulator, t) for t in (rota, tickets, receipts)] == [False, False, True], taken
        gone = [receipts]


def mcp_tool_results(env, calls):
    """korvella-mcp started with `env`, answering each (tool, arguments) in turn: their results."""
    messages = [{"jsonrpc": "2.0", "id": 0, "method": "initialize",
                 "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                            "clientInfo": {"name": "readme-host", "version": "1"}}},
                {"jsonrpc": "2.0", "method": "notifications/initialized"}]
    messages += [{"jsonrpc": "2.0", "id": n, "method": "tools/call", "params": {"name": tool, "arguments": arguments}}
                 for n, (tool, arguments) in enumerate(calls, 1)]
    r = subprocess.run([KORVELLA_MCP], env=env, input="".join(json.dumps(m) + "\n" for m in messages),
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    answers = {a["id"]: a for a in map(json.loads, r.stdout.splitlines()) if "id" in a}
    return [answers[n]["result"] for n in range(1, len(calls) + 1)]


def test_out_replaces_a_file_without_asking_and_the_mcp_file_tools_never_do(simulator, tmp_path):
    readme_says("The `--out` of `export`, `maint backup` and `task attach get` replaces a file that is already there "
                "without asking; the MCP file tools never replace one.")
    email, password = "olly@example.com", "pw for the files"
    run = account_runner(simulator, tmp_path, email, password)
    [task] = simulator.add_tasks(email, [{"content": {"title": "Receipts"},
                                          "attachments": [{"fileName": "r.csv", "data": "rent,1\n"}]}])
    attachment = simulator.task(task["id"])["attachments"][0]["id"]
    # The command words before the path, and whether the bytes written are what it writes.
    commands = {
        "export": (["export", "--out"], lambda text: json.loads(text)["format"] == "korvella-export"),
        "maint backup": (["maint", "backup", "--out"], lambda text: json.loads(text)["mode"] == "ciphertext"),
        "task attach get": (["task", "attach", "get", task["id"], attachment, "--out"], lambda text: text == "rent,1\n"),
    }
    there = tmp_path / "there.json"
    for command, (words, wrote) in commands.items():
        there.write_text("an older file")
        r = run(*words, str(there))  # standard input is /dev/null: nothing could answer a question
        assert r.returncode == 0, (command, r.stderr)
        assert wrote(there.read_text()), command

    # Into a folder the name comes from the attachment: a file of that name stays, and the refusal names the ways.
    readme_says("Into a folder, `task attach get --out FOLDER` names the file after the attachment, a name whoever "
                "shared it chose, so a file of that name is not replaced: it says so and names the ways, `--out "
                "FOLDER/NAME` (which replaces it) or removing the file.")
    folder = tmp_path / "downloads"
    folder.mkdir()
    named = folder / "r.csv"
    named.write_text("an older file")
    into_folder = commands["task attach get"][0] + [str(folder)]
    r = run(*into_folder)
    assert (r.returncode, r.stderr) == (6, f"korvella: configuration error: could not write attachment file: {named} "
                                           "already exists; the name comes from the attachment, so a file is not "
                                           "replaced under it: give `--out FOLDER/NAME` to replace it, or remove it\n")
    assert named.read_text() == "an older file"
    assert run(*into_folder[:-1], str(named)).returncode == 0 and named.read_text() == "rent,1\n"

    there.write_text("an older file")
    env = {k: v for k, v in run.env.items() if k != "HOME"}
    env.update(KORVELLA_API_URL=simulator.url, KORVELLA_EMAIL=email)
    results = mcp_tool_results(env, [
        ("export_account", {"file_path": str(there), "confirm": True}),
        ("download_task_attachment_file", {"task_id": task["id"], "attachment_id": attachment,
                                           "out_path": str(there)}),
        ("download_task_attachment_file", {"task_id": task["id"], "attachment_id": attachment,
                                           "out_path": str(folder)})])
    for result, taken in zip(results, (there, there, named)):
        text = result["content"][0]["text"]
        assert result.get("isError") and str(taken) in text and "the MCP tools never replace a file" in text, result
    assert there.read_text() == "an older file"


def test_a_file_a_rename_cannot_reach_is_written_in_place_only_when_it_is_the_users(simulator, tmp_path):
    readme_says("Where a rename cannot reach a file, named directly or through a link (its folder takes no new file "
                "from you, it is mounted on its own), it is written in place, keeping its mode, only when it is yours "
                "and nobody else may read or write it. One of yours that group or others may read or write is "
                "refused (exit 6), naming its mode and `chmod 600 FILE`",
                "Anyone else's (another user's, or root's) is refused, naming the file and its owner. A refused "
                "file keeps its content and mode.")
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("a bind mount takes root and unshare")
    run = account_runner(simulator, tmp_path, "vera@example.com", "pw for the volume")
    nobody = 65534
    (tmp_path / "data").mkdir()
    # Whose the file is, its mode, whether a link names it, and what follows "could not write OUT: ".
    cases = {
        "yours, owner-only": (os.geteuid(), 0o600, True, None),
        "yours, readable by others": (os.geteuid(), 0o644, False, "a file of yours with mode 0644 that can only be "
                                      "written in place, and that others may read or write: a change of mode would "
                                      "not close what they opened already. Once nobody else holds it open, make it "
                                      "owner-only (`chmod 600 {file}`) and run the command again, or name another "
                                      "file"),
        "another user's": (nobody, 0o644, True, f"a link to {{file}}, a file of uid {nobody} that is not yours and "
                           "can only be written in place; name a file of your own"),
    }
    for case, (owner, mode, through_link, refusal) in cases.items():
        # A file mounted on its own, in a mount namespace of the command's own: a rename cannot replace it.
        name = case.replace(" ", "-").replace(",", "").replace("'", "")
        volume = tmp_path / f"volume-{name}.json"
        volume.write_text("an older file")
        os.chown(volume, owner, owner)
        os.chmod(volume, mode)
        mount_point = tmp_path / "data" / f"export-{name}.json"
        mount_point.write_text("")
        out = mount_point
        if through_link:
            out = tmp_path / f"out-{name}"
            os.symlink(mount_point, out)
        script = 'mount --bind "$1" "$2" || exit 99; exec "$3" export --plaintext --out "$4"'
        r = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", volume, mount_point, KORVELLA, out],
                           env=run.env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        if r.returncode == 99:
            pytest.skip("no bind mounts here")
        if refusal:
            assert r.returncode == 6, (case, r.stderr)
            assert r.stderr.splitlines()[-1] == (f"korvella: configuration error: could not write {out}: "
                                                 + refusal.format(file=mount_point)), case
            assert volume.read_text() == "an older file", case
        else:
            assert r.returncode == 0, (case, r.stderr)
            assert json.loads(volume.read_text())["mode"] == "plaintext"
        assert stat.S_IMODE(os.stat(volume).st_mode) == mode, case


def test_a_project_revocation_leaves_a_tasks_own_key_until_its_share_is_revoked_or_it_moves(simulator, tmp_path):
    readme_says("A task that existed keeps its own key, which the advance wraps under no new key: an ex-member who "
                "kept the old project key can still open what is written on such a task, kept from them only by the "
                "service's access checks, until the task's own share is revoked or the task is moved to another "
                "project.",
                "In a shared project of yours the new key is also wrapped under the project's current key, so the "
                "project's members keep the task")
    password = "pw for the project revocation"
    ada, mark = (account_runner(simulator, tmp_path / name, f"{name}@example.com", password)
                 for name in ("ada", "mark"))
    nina, oli = (simulator.create_account(f"{name}@example.com", password, sharingIdentity=True)
                 for name in ("nina", "oli"))
    members = [{"email": f"{name}@example.com", "status": "accepted"} for name in ("mark", "nina")]
    made = simulator.create_project("ada@example.com", name="Crew", shared=True, members=members)
    crew, home = made["record"]["id"], simulator.create_project("ada@example.com", name="Home")["record"]["id"]
    rota, lunch = (t["id"] for t in simulator.add_tasks("ada@example.com", [
        {"projectId": crew, "keyMode": "leaf", "content": {"title": title}} for title in ("Rota", "Lunch")]))
    [oli_grant] = simulator.share_task("ada@example.com", rota, [{"email": "oli@example.com", "status": "accepted"}])

    # The project key Nina held as a member, as her own session opens it.
    token = ref.login(simulator, "nina@example.com", password).json()["accessToken"]
    [held] = ref.call(simulator, "GET", f"/api/sharing/resources/{crew}/epoch-keys?kind=Project",
                      token).json()["keys"]
    old_key = ref.open_sealed_box(held["sealedRk"], ref.b64decode(nina["x25519Sk"]))
    mark_token = ref.login(simulator, "mark@example.com", password).json()["accessToken"]

    def opened_with_old_key(task):
        """The task's title as whoever kept the old project key opens it, through the wraps the service keeps."""
        wraps = ref.call(simulator, "GET", f"/api/sharing/resources/{crew}/wraps", mark_token).json()["wraps"]
        content = simulator.task(task)["record"]["encryptedContent"]
        for wrap in wraps:
            if wrap["childResourceId"] != task or wrap["parentKeyEpoch"] != held["keyEpoch"]:
                continue
            key = ref.open_wrapped(wrap["wrappedChildKey"], old_key, f"wrap-v2:{task}:{crew}:{held['keyEpoch']}:"
                                   f"{wrap['childKeyEpoch']}".encode())
            try:
                return ref.open_sealed_blob(content, key, f"task:{task}")["title"]
            except nacl.exceptions.CryptoError:
                continue
        return None

    def written(run, task, title):
        r = run("task", "set", task, input=title + "\n")
        assert r.returncode == 0, r.stderr

    [nina_grant] = [g["id"] for g in made["grants"] if g["memberId"] == nina["userId"]]
    assert ada("--yes", "share", "revoke", nina_grant).returncode == 0
    for task in (rota, lunch):
        written(mark, task, "Written after Nina left")
        assert opened_with_old_key(task) == "Written after Nina left"

    # Rota's own share revoked, Lunch moved home: what is written next is out of the old key's reach.
    assert ada("--yes", "share", "revoke", oli_grant["id"]).returncode == 0
    assert ada("task", "set", lunch, "--project", home).returncode == 0
    written(mark, rota, "Rota, later")
    written(ada, lunch, "Lunch, later")
    assert [opened_with_old_key(task) for task in (rota, lunch)] == [None, None]
    r = mark("--json", "task", "get", rota)
    assert (r.returncode, json.loads(r.stdout)["title"]) == (0, "Rota, later"), r.stderr


def test_a_revocation_that_would_leave_an_agent_out_is_refused_and_the_agents_first_is_the_way(simulator, tmp_path):
    readme_says("a task with its subtasks, or a project with all its tasks, which it reads, comments on and writes "
                "as its grant's role allows",
                "that revocation is refused (\"live grant … is not a human recipient; refusing to advance a partial "
                "roster\") and changes nothing. Revoke the agent's grant first, which advances the key for the "
                "people who stay, then the person's, and share with the agent again.",
                "A task that an agent without your data key adds to a project shared with it has no copy of its key "
                "under your data key: you reach it through the project, and it cannot be shared on its own until "
                "you move it to another project and back (`task set ID --project`), which gives it one.")
    owner = account_runner(simulator, tmp_path, "tom@example.com", "pw for the helper")
    simulator.create_account("uma@example.com", "pw", sharingIdentity=True)

    def out(*args, input=None):
        r = owner("--json", *args, input=input)
        assert r.returncode == 0, (args, r.stderr)
        return json.loads(r.stdout)
    agent = out("agent", "add", input="Helper\n")["id"]
    assert owner("agent", "token", "issue", agent).returncode == 0
    crew = out("project", "add", input="Crew\n")["id"]
    grantees = {"uma": ("uma@example.com",), "agent": ("--member-agent", agent, "--role", "editor")}
    shares = {who: out("share", "project", crew, *args)["id"] for who, args in grantees.items()}
    added = out("--agent", agent, "task", "add", "--project", crew, input="Rota\n")["id"]

    refused = owner("share", "revoke", shares["uma"], "--yes")
    assert refused.returncode == 1 and "is not a human recipient; refusing to advance a partial roster" in \
        refused.stderr, refused.stderr
    assert {g["id"] for g in out("share", "grants")} >= set(shares.values())
    assert [out("share", "revoke", shares[who], "--yes")["keyEpoch"] for who in ("agent", "uma")] == [1, 2]
    out("share", "project", crew, "--member-agent", agent)
    assert [t["title"] for t in out("--agent", agent, "task", "list")] == ["Rota"]

    assert out("task", "get", added)["title"] == "Rota"
    alone = owner("share", "task", added, "uma@example.com")
    assert (alone.returncode, alone.stderr) == (1, f"korvella: refused: task {added} has no copy of its key for this "
                                                   "account (a task that one of your agents adds without the "
                                                   "account's key has none): move it to another project and back, "
                                                   "then share it\n")
    home = out("project", "add", input="Home\n")["id"]
    for project in (home, crew):
        assert out("task", "set", added, "--project", project)["projectId"] == project
    assert out("share", "task", added, "uma@example.com")["resourceId"] == added
    assert [t["title"] for t in out("--agent", agent, "task", "list")] == ["Rota"]


def test_a_parent_writable_by_roots_group_passes_and_a_group_given_outside_the_database_is_not_seen(
        simulator, local_accounts):
    readme_says("nor by a group, unless no account but the directory's owner and root is in it, as a member or by "
                "its primary group: a group of your own, or root's; a group the system gives an account outside its "
                "group database, as a container's added groups, is not seen")
    email, password = "joan@example.com", "pw for the team folder"
    simulator.create_account(email, password)
    jo, eve = local_accounts.user("jo"), local_accounts.user("eve")
    solo = local_accounts.group("solo", members=[jo])
    home = local_accounts.home(jo)
    os.chmod(home, 0o711)  # others may pass through to the team folders
    for group in (0, solo.gr_gid):  # root's primary group; a group that lists Jo alone
        parent = os.path.join(home, f"team-{group}")
        os.mkdir(parent)
        os.chown(parent, jo.uid, group)
        os.chmod(parent, 0o775)
        r = Korvella(jo, home, simulator.url)("auth", "login", "--email", email, input=password + "\n",
                                              extra_env={"KORVELLA_CONFIG_DIR": os.path.join(parent, "cfg")})
        assert r.returncode == 0, (group, r.stderr)
    # The limit: Eve, given that group the way a container adds one, writes the parent all the same.
    r = subprocess.run(["setpriv", f"--reuid={eve.uid}", f"--regid={eve.gid}", f"--groups={solo.gr_gid}", "--",
                        "mkdir", os.path.join(parent, "eves")], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr


def test_a_second_service_takes_a_configuration_folder_of_its_own(simulator, tmp_path):
    readme_says("One configuration folder holds one password and one sharing identity per email, so a first login at "
                "a second service needs a folder of its own. From this folder, the same email's first login at a "
                "second service whose account has no sharing identity yet is refused and stores nothing (no password, "
                "no session, no saved account): the folder still opens the first service. Where that account has an "
                "identity already, the login goes through and replaces the folder's password and saved account, and "
                "the first service's commands then stop with \"could not unlock\". The `auth logout --purge` the "
                "refusal names would forget the first service's identity too. Give a second service a configuration "
                "folder of its own (`KORVELLA_CONFIG_DIR`).",
                "`auth login` stores nothing, exit 1; after the others it completes")
    email, password, theirs = "sol@example.com", "pw for two services", "the second service's password"
    run = account_runner(simulator, tmp_path, email, password)
    note = tmp_path / "config" / "own-sharing-keys"
    noted = note.read_text()
    store = CredentialFile(str(tmp_path / "config"))

    def stored():
        return store.get("korvella-mcp", email), store.token_cache(email), store.get("korvella-cli-profile", "default")

    def first_opens():
        """A command of the first service's, with the password this folder stores."""
        return run("task", "list", "--api-url", simulator.url, unset=("KORVELLA_PASSWORD",))

    with running_simulator(log_dir=str(tmp_path)) as second:
        second.create_account(email, theirs)
        login = ("auth", "login", "--api-url", second.url, "--email", email)
        before = stored()
        r = run(*login, extra={"KORVELLA_PASSWORD": theirs})
        assert (r.returncode, r.stdout) == (1, ""), r.stderr
        for said in ("the service no longer serves this account's sharing identity",
                     "needs a configuration folder of its own here (KORVELLA_CONFIG_DIR)",
                     "`korvella auth logout --purge` in this one would forget that service's identity too"):
            assert said in words(r.stderr), r.stderr
        assert (stored(), second.account(email)["publicKey"], note.read_text()) == (before, None, noted)
        assert first_opens().returncode == 0
        # In a folder of its own, the second service's first login makes the identity there.
        r = run(*login, extra={"KORVELLA_CONFIG_DIR": str(tmp_path / "second"), "KORVELLA_PASSWORD": theirs})
        assert (r.returncode, r.stderr) == (0, ""), r.stderr
        assert second.account(email)["publicKey"] is not None
        assert not second.errors()
        # An account there that has an identity already: the login goes through, and the first no longer opens.
        r = run(*login, extra={"KORVELLA_PASSWORD": theirs})
        assert (r.returncode, r.stderr) == (0, ""), r.stderr
        assert stored()[0] == theirs
        r = first_opens()
        assert (r.returncode, r.stderr) == (3, "korvella: could not unlock: invalid credentials or unreadable key "
                                               "material\n")
    # The purge the refusal names forgets the first service's identity too.
    assert run("auth", "logout", "--purge").returncode == 0
    assert not note.exists()


def test_the_command_line_makes_no_organization_project_and_works_in_those_there_are(simulator, tmp_path):
    readme_says("No organization project is made here: `project add` makes a personal project, no command moves one "
                "into an organization, and `org add` makes an organization without projects. The organization "
                "projects that exist work like your own: they are listed (`project list`), take tasks, are shared "
                "(`share project`) and are re-keyed with the organization (`org rotate-key`).")
    email, password = "owen@example.com", "pw for the organization"
    run = account_runner(simulator, tmp_path, email, password)
    simulator.create_account("pia@example.com", password, sharingIdentity=True)

    def out(*args, input=None):
        r = run("--json", *args, input=input)
        assert r.returncode == 0, (args, r.stderr)
        return json.loads(r.stdout)

    def org_projects():
        return [p["id"] for p in simulator.state_of(email)["projects"] if p.get("orgId")]

    made = out("project", "add", input="Mine\n")
    for command in (("project", "add"), ("project", "set", made["id"]), ("org", "add")):
        assert "--org" not in run(*command, "--help").stdout, command
    org = out("org", "add", input="Acme\n")["id"]
    assert org_projects() == []

    crew = simulator.create_org_project(org, email=email, name="Crew", shared=True)["record"]["id"]
    assert org_projects() == [crew]
    assert {p["name"] for p in out("project", "list")} >= {"Mine", "Crew"}
    task = out("task", "add", "--project", crew, input="Rota\n")
    assert task["projectId"] == crew
    assert out("share", "project", crew, "pia@example.com")["resourceId"] == crew
    assert simulator.project(crew)["epochs"] == [0]
    r = run("--yes", "org", "rotate-key", org)
    assert r.returncode == 0, r.stderr
    assert simulator.project(crew)["epochs"] == [0, 1]
    assert out("task", "get", task["id"])["title"] == "Rota"
