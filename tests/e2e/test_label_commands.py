"""Labels from the command line: personal labels created, renamed (keeping what another
client wrote), merged and removed; an organization's catalogue written by its admin with the
projections of its projects re-sealed, and read again after the organization key advanced;
every refused scope and destructive run with its exact text and exit code, and no write
from a --dry-run."""
import json

import pytest

from planner_support import NO_TTY, EMAIL, PASSWORD, applied, cli, kv, dry_run, never_sent, output, sealed, writes  # noqa: F401


@pytest.fixture
def account(sim):
    """An account with a sharing identity, which opens the organization key it administers."""
    return sim.create_account(EMAIL, PASSWORD, sharingIdentity=True)


def test_a_dry_run_add_needs_no_login_and_sends_nothing(sim, kv, account):
    preview = dry_run(kv.korvella("label", "add", "--dry-run", input="urgent\n"), "create_label")
    assert preview == {"name": "urgent", "orgId": None}
    preview = dry_run(kv.korvella("label", "add", "--org", "o1", "--dry-run", input="urgent\n"), "create_label")
    assert preview == {"name": "urgent", "orgId": "o1"}
    assert sim.requests() == []


def test_personal_labels_are_created_renamed_merged_and_removed(sim, cli):
    made = applied(cli.korvella("label", "add", input="urgent\nnot part of a label\n"))
    assert (made["name"], made["taskCount"]) == ("urgent", 0)
    assert json.loads(sealed(sim, f"label:{made['id']}")["plaintext"])["name"] == "urgent"

    # Written by another client: a colour and a description this client never shows.
    [later] = sim.add_labels(EMAIL, [{"name": "later", "color": "red", "description": "written elsewhere"}])
    sim.add_tasks(EMAIL, [{"labelIds": [later["id"]]}, {"labelIds": [later["id"], made["id"]]}])
    sim.clear_requests()
    preview = dry_run(cli.korvella("label", "set", later["id"], "--dry-run", input="someday\n"), "update_label")
    assert preview == {"id": later["id"], "proposed": {"name": "someday"}}
    assert writes(sim.requests()) == []
    renamed = applied(cli.korvella("label", "set", later["id"], input="someday\n"))
    assert (renamed["name"], renamed["color"], renamed["taskCount"]) == ("someday", "red", 2)
    assert json.loads(sealed(sim, f"label:{later['id']}")["plaintext"]) == \
        {"name": "someday", "color": "red", "description": "written elsewhere"}

    rows = cli.korvella("label", "list", "--sort", "name")
    assert (rows.returncode, rows.stderr) == (0, "2 label(s)\n")
    assert rows.stdout == f"someday  (used by 2 task(s))  {later['id']}\nurgent  (used by 1 task(s))  {made['id']}\n"

    merged = applied(cli.korvella("label", "merge", later["id"], made["id"], "--yes"))
    assert (merged["id"], merged["name"], merged["taskCount"]) == (made["id"], "urgent", 2)
    assert applied(cli.korvella("label", "rm", made["id"], "--yes")) == {"deleted": True, "id": made["id"]}
    assert output(cli.korvella("--json", "label", "list")) == []
    never_sent(sim, "urgent", "someday", "not part of a label")


def test_a_rename_over_content_that_does_not_open_is_refused(sim, cli):
    [label] = sim.add_labels(EMAIL, [{"name": "x", "contentState": "garbled"}])
    refused = cli.korvella("label", "set", label["id"], input="new\n")
    assert refused.returncode == 1 and refused.stderr.startswith("korvella: refused: "), refused.stderr
    assert writes(sim.requests(path=f"/api/labels/{label['id']}")) == []


PROJECTIONS = "project label projections"
OLGA = "olga@korvella.example"


@pytest.mark.parametrize("args,code,message", [
    (["label", "add", "--org", "o1", "--project", "p1"], 1,
     f"refused: {PROJECTIONS} are derived from the organization catalogue; create with --org only"),
    (["label", "set", "l1", "--org", "o1", "--project", "p1"], 1,
     f"refused: {PROJECTIONS} cannot be renamed independently; update the organization catalogue with --org"),
    (["label", "rm", "l1", "--org", "o1", "--project", "p1"], 1,
     f"refused: {PROJECTIONS} cannot be deleted independently; delete from the organization catalogue with --org"),
    (["label", "merge", "l1", "l2", "--org", "o1"], 1,
     "refused: organization label merge is not supported by the server contract; rename or delete explicitly"),
    (["label", "merge", "l1", "l1", "--yes"], 1,
     "refused: a label cannot be merged into itself (source and target are the same id)"),
    (["label", "rm", "l1"], 6, NO_TTY[len("korvella: "):-1]),
    (["label", "merge", "l1", "l2"], 6, NO_TTY[len("korvella: "):-1]),
])
def test_refusals(sim, cli, args, code, message):
    result = cli.korvella(*args, input="name\n")
    assert (result.returncode, result.stderr) == (code, f"korvella: {message}\n")
    assert writes(sim.requests()) == []


@pytest.mark.parametrize("args", [["label", "list", "--project", "p1"], ["label", "add", "name"],
                                  ["label", "list", "--sort", "title"], ["label", "merge", "l1"]])
def test_command_lines_the_parser_refuses(sim, kv, args):
    result = kv.korvella(*args, input="")
    assert (result.returncode, result.stdout) == (2, ""), result.stderr
    assert sim.requests() == []


def org_sealed(sim, binding):
    """The last ledger entry of a binding sealed under an organization's keys, checked to have opened."""
    entries = sim.blobs(binding=binding)
    assert entries and all(e["opened"] and e["asExpected"] and e["wellFormed"] for e in entries), entries
    return entries[-1]


@pytest.fixture
def org(sim, account):
    """An organization this account administers, at its second key epoch, with one project."""
    made = sim.create_org(EMAIL, name="Acme", epochs=2)["record"]
    project = sim.create_org_project(made["id"], email=EMAIL, name="Roadmap")["record"]
    return made["id"], project["id"]


def test_organization_labels_by_their_admin(sim, cli, org):
    org_id, project_id = org
    made = applied(cli.korvella("label", "add", "--org", org_id, input="Blocked\n"))
    assert (made["name"], made["scope"], made["orgKeyEpoch"], made["orgId"]) == ("Blocked", "organization", 1, org_id)
    [create] = sim.requests(path=f"/api/orgs/{org_id}/labels", method="POST")
    assert json.loads(create["body"])["projections"] == []
    assert org_sealed(sim, f"orglabel:{org_id}:{made['id']}")["epoch"] == 1

    # A catalogue entry another admin wrote with a colour and a description, carried by the project.
    [seeded] = sim.add_org_labels(org_id, [{"name": "Risk", "color": "amber", "description": "theirs",
                                            "projects": [project_id]}])
    reads = len(sim.requests(path=f"/api/orgs/{org_id}/labels", method="GET"))
    preview = dry_run(cli.korvella("label", "set", seeded["id"], "--org", org_id, "--dry-run", input="Hazard\n"),
                      "update_organization_label")
    assert preview == {"id": seeded["id"], "orgId": org_id, "proposed": {"name": "Hazard"}}
    # The preview read the catalogue with the organization key, and wrote nothing.
    assert len(sim.requests(path=f"/api/orgs/{org_id}/labels", method="GET")) == reads + 1
    assert writes(sim.requests(path=f"/api/orgs/{org_id}/labels/{seeded['id']}")) == []
    renamed = applied(cli.korvella("label", "set", seeded["id"], "--org", org_id, input="Hazard\n"))
    assert (renamed["name"], renamed["color"]) == ("Hazard", "amber")
    assert json.loads(org_sealed(sim, f"orglabel:{org_id}:{seeded['id']}")["plaintext"]) == \
        {"name": "Hazard", "color": "amber", "description": "theirs"}
    projected = output(cli.korvella("--json", "label", "list", "--org", org_id, "--project", project_id))
    assert [(p["id"], p["name"], p["scope"], p["__undecryptable"]) for p in projected] == \
        [(seeded["id"], "Hazard", "project", [])]

    # Entries left at the older organization key stay readable once the key advances.
    sim.rotate_org_key(org_id, reseal_labels=False)
    [lost] = sim.add_org_labels(org_id, [{"name": "Lost", "contentState": "garbled"}])
    listed = output(cli.korvella("--json", "label", "list", "--org", org_id, "--sort", "name"), code=7)
    assert [(entry["name"], entry["orgKeyEpoch"]) for entry in listed if entry["id"] != lost["id"]] == \
        [("Blocked", 1), ("Hazard", 1)]
    # Every row says which of its fields did not open, with an empty list when all did.
    assert {entry["id"]: entry["__undecryptable"] for entry in listed} == \
        {made["id"]: [], seeded["id"]: [], lost["id"]: ["name"]}

    assert applied(cli.korvella("label", "rm", made["id"], "--org", org_id, "--yes")) == \
        {"deleted": True, "id": made["id"], "orgId": org_id}
    never_sent(sim, "Blocked", "Hazard")


def test_an_organization_label_write_needs_the_organization_key(sim, cli):
    sim.create_account(OLGA, PASSWORD, sharingIdentity=True)
    other = sim.create_org(OLGA, name="Other", members=[EMAIL])["record"]["id"]
    # A rename's preview opens the organization key first, so it is refused like the write.
    for args in (["label", "add", "--org", other], ["label", "set", "l1", "--org", other, "--dry-run"]):
        refused = cli.korvella(*args, input="Nope\n")
        assert (refused.returncode, refused.stderr) == \
            (1, "korvella: refused: this account holds no current organization key; only an admin can run this\n"), \
            args
    assert writes(sim.requests(path=f"/api/orgs/{other}/labels")) == []
