"""What a task write answers with, through `korvella`: every write's answer opens the project's
name as `task get` does, in a shared project too, and a key read that fails once the task is
written is one warning line beside the answer."""
import json
import os
import subprocess

import pytest

from task_cli_support import APPLIED

ADA = "ada@korvella.example"
PASSWORD = "pw-for-write-results"
READ_MATERIALS = "/api/sharing/resources/read-materials"
FAULTS = {
    "500": {"status": 500, "json": {"error": "store unavailable"}},
    "garbled": {"status": 200, "body": '{"grants": ['},  # an answer that does not decode
}


@pytest.fixture(scope="module")
def desk(simulator, tmp_path_factory):
    """Ada, logged in, with her private project Launch and her shared project Team; `run` is
    `korvella` as Ada."""
    simulator.reset()
    simulator.create_account(ADA, PASSWORD, sharingIdentity=True)
    folder = tmp_path_factory.mktemp("write-results")
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
    env.update(HOME=str(folder), KORVELLA_CONFIG_DIR=str(folder / "config"), KORVELLA_CREDENTIAL_STORE="file",
               KORVELLA_DISABLE_UPDATE_NOTIFIER="1", KORVELLA_API_URL=simulator.url, KORVELLA_EMAIL=ADA,
               KORVELLA_PASSWORD=PASSWORD)

    def run(*args, input=None):
        return subprocess.run([os.environ.get("KORVELLA_BIN", "korvella"), *args], env=env, input=input,
                              capture_output=True, text=True, timeout=120,
                              stdin=None if input is not None else subprocess.DEVNULL)

    assert run("auth", "login").returncode == 0
    launch = simulator.create_project(ADA, name="Launch")["record"]["id"]
    team = simulator.create_project(ADA, name="Team", shared=True)["record"]["id"]
    return {"sim": simulator, "run": run, "launch": launch, "team": team}


def last_seq(sim):
    return sim.requests()[-1]["seq"]


def test_every_write_answers_the_project_name_as_task_get_shows_it(desk):
    sim, run, team = desk["sim"], desk["run"], desk["team"]
    added = run("--json", "task", "add", "--project", team, input="Crew call\n")
    assert added.returncode == 0, added.stderr
    made = json.loads(added.stdout)
    renamed = run("--json", "task", "set", made["id"], input="Crew call v2\n")
    assert renamed.returncode == 0, renamed.stderr
    for answer, title in ((made, "Crew call"), (json.loads(renamed.stdout), "Crew call v2")):
        assert (answer["project"], answer["title"]) == ("Team", title)
        assert "__undecryptable" not in answer, answer
    got = run("--json", "task", "get", made["id"])
    assert json.loads(got.stdout)["project"] == "Team"

    # Into a private project the name opens with the account's key alone: nothing is read after the create.
    seq = last_seq(sim)
    added = run("--json", "task", "add", "--project", desk["launch"], input="Book the hall\n")
    assert added.returncode == 0, added.stderr
    assert (json.loads(added.stdout)["project"], json.loads(added.stdout)["title"]) == ("Launch", "Book the hall")
    sent = [(q["method"], q["path"]) for q in sim.requests(since=seq)]
    assert sent[-1] == ("POST", "/api/tasks/"), sent


def test_a_task_created_whose_keys_then_fail_to_read_is_reported_created(desk):
    sim, team = desk["sim"], desk["team"]
    sim.add_fault(READ_MATERIALS, method="POST", **FAULTS["500"])
    try:
        r = desk["run"]("task", "add", "--project", team, input="Stand-up\n")
    finally:
        sim.clear_faults()
    assert r.returncode == 0, r.stderr
    made = json.loads(r.stdout)
    warning, done = r.stderr.split("\n", 1)
    assert warning.startswith(f"korvella: warning: the task {made['id']} was created in project {team}; reading it "
                              "back failed: api error 500"), r.stderr
    assert done == APPLIED
    assert sim.task(made["id"])["record"]["projectId"] == team
