"""Projects: create, update, delete, reorder and the re-key of a shared project's names,
with the checks of the sealed names' headers and what the ledger opened."""
import base64

import pytest

import reference_client as ref
from task_support import Member, create_body

OWNER = "olga@korvella.example"
OTHER = "mark@korvella.example"


@pytest.fixture
def olga(sim):
    return Member(sim, OWNER)


def named(key, binding, name, epoch=None, **extra):
    return ref.seal(dict({"name": name}, **extra), key, binding, epoch)


def create_request(member, name="Launch", sections=(), prefix=None, **change):
    project_id = change.pop("id", None) or ref.uuid7()
    body = {"id": project_id, "encryptedContent": named(member.dek, f"project:{project_id}", name)}
    if sections:
        entries = [(ref.uuid7(), s) for s in sections]
        body["encryptedSections"] = [{"id": i, "encryptedContent": named(member.dek, f"section:{i}", s)}
                                     for i, s in entries]
    body["taskKeysEnabled"] = prefix is not None
    if prefix is not None:
        body["encryptedTaskKeyPrefix"] = named(member.dek, f"projecttaskkeyprefix:{project_id}", prefix)
    body.update(change)
    return body


def listed(member):
    return member.call("GET", "/api/projects/").json()


def test_a_created_project_lists_after_the_inbox_and_numbers_its_tasks(sim, olga):
    body = create_request(olga, sections=["Todo", "Done"], prefix="WI")
    answer = olga.call("POST", "/api/projects/", body)
    assert answer.status == 201
    project = answer.json()
    assert (project["id"], project["taskKeysEnabled"], project["encryptedTaskKeyPrefix"], project["resourceId"]) == \
        (body["id"], True, body["encryptedTaskKeyPrefix"], None)
    assert project["sections"] == body["encryptedSections"]
    assert [p["id"] for p in listed(olga)] == [olga.inbox, body["id"]]
    entries = sim.blobs(path="/api/projects/")
    assert sorted(e["binding"] for e in entries) == sorted(
        [f"project:{body['id']}", f"projecttaskkeyprefix:{body['id']}"]
        + [f"section:{s['id']}" for s in body["encryptedSections"]])
    assert all(e["opened"] and e["asExpected"] and e["wellFormed"] for e in entries)
    task = olga.call("POST", "/api/tasks/", create_body(olga.dek, body["id"], "First")).json()
    assert (task["taskKeyProjectId"], task["taskKeyNumber"], task["taskKeyEncryptedPrefix"]) == \
        (body["id"], 1, body["encryptedTaskKeyPrefix"])


@pytest.mark.parametrize("change,status", [
    ({"id": "0191f2c4-1111-4111-8111-111111111111"}, 400),  # not a version-7 id
    ({"taskKeysEnabled": True}, 400),  # task keys without a prefix
    ({"encryptedTaskKeyPrefix": "AgEA"}, 400),  # a prefix without task keys
    ({"Name": "x"}, 400),
    ({"encryptedContent": "not base64!"}, 400),
])
def test_create_requests_a_service_would_refuse(sim, olga, change, status):
    assert olga.call("POST", "/api/projects/", create_request(olga, **change)).status == status
    assert [p["id"] for p in listed(olga)] == [olga.inbox]


def test_a_project_name_under_a_resource_key_or_a_taken_id_is_refused(sim, olga):
    body = create_request(olga)
    body["encryptedContent"] = named(bytes(32), f"project:{body['id']}", "Wrong", epoch=0)
    answer = olga.call("POST", "/api/projects/", body)
    assert answer.status == 400 and "scheme 2" in answer.json()["detail"]
    body = create_request(olga)
    assert olga.call("POST", "/api/projects/", body).status == 201
    assert olga.call("POST", "/api/projects/", body).status == 201  # the same request again
    assert olga.call("POST", "/api/projects/", create_request(olga, id=body["id"], name="Other")).status == 409


def test_an_update_replaces_the_names_and_switches_task_keys(sim, olga):
    body = create_request(olga, prefix="OLD")
    project_id = olga.call("POST", "/api/projects/", body).json()["id"]
    content = named(olga.dek, f"project:{project_id}", "Renamed", color="sky", description="kept")
    answer = olga.call("PUT", f"/api/projects/{project_id}", {"encryptedContent": content, "taskKeysEnabled": False})
    assert answer.status == 200
    assert (answer.json()["encryptedContent"], answer.json()["taskKeysEnabled"],
            answer.json()["encryptedTaskKeyPrefix"]) == (content, False, None)
    [entry] = sim.blobs(blob=content)
    assert entry["plaintext"] == '{"name":"Renamed","color":"sky","description":"kept"}'


def test_only_the_owner_updates_a_private_project_and_a_shared_one_only_by_re_key(sim, olga):
    mark = Member(sim, OTHER)
    shared = sim.create_project(OWNER, name="Shared", shared=True, members=[{"email": OTHER, "role": "editor"}])
    project_id = shared["record"]["id"]
    key = base64.b64decode(shared["keys"]["0"])
    content = named(key, f"project:{project_id}", "New", epoch=0)
    assert olga.call("PUT", f"/api/projects/{project_id}", {"encryptedContent": content}).status == 409
    assert mark.call("PUT", f"/api/projects/{project_id}", {"encryptedContent": content}).status == 403
    private = sim.create_project(OWNER, name="Mine")["record"]["id"]
    assert mark.call("PUT", f"/api/projects/{private}", {"encryptedContent": content}).status == 404


def test_a_re_key_seals_every_name_at_the_current_epoch(sim, olga):
    shared = sim.create_project(OWNER, name="Shared", shared=True, epochs=2, sections=[{"name": "A"}],
                                taskKeyPrefix="SH")
    project_id, section = shared["record"]["id"], shared["record"]["sections"][0]["id"]
    keys = {int(e): base64.b64decode(k) for e, k in shared["keys"].items()}

    def body(epoch, sections=True, prefix=True):
        return {"encryptedContent": named(keys[epoch], f"project:{project_id}", "Shared", epoch, color="red"),
                "encryptedSections": [{"id": section, "encryptedContent": named(keys[epoch], f"section:{section}",
                                                                                "A", epoch)}] if sections else [],
                "encryptedTaskKeyPrefix": named(keys[epoch], f"projecttaskkeyprefix:{project_id}", "SH", epoch)
                if prefix else None}

    assert olga.call("POST", f"/api/projects/{project_id}/rekey", body(0)).status == 409  # a stale epoch
    assert olga.call("POST", f"/api/projects/{project_id}/rekey", body(1, sections=False)).status == 409
    assert olga.call("POST", f"/api/projects/{project_id}/rekey", body(1, prefix=False)).status == 409
    sent = body(1)
    assert olga.call("POST", f"/api/projects/{project_id}/rekey", sent).status == 204
    [after] = [p for p in listed(olga) if p["id"] == project_id]
    assert after["encryptedContent"] == sent["encryptedContent"]
    assert after["sections"] == sent["encryptedSections"]
    assert {e["openedBy"]["epoch"] for e in sim.blobs(path=f"/api/projects/{project_id}/rekey", opened=True)} == {1}


def test_the_tasks_a_project_numbered_show_its_prefix_as_it_is_sealed_now(sim, olga):
    shared = sim.create_project(OWNER, name="Shared", shared=True, epochs=2, taskKeyPrefix="SH")
    project_id = shared["record"]["id"]
    before = shared["record"]["encryptedTaskKeyPrefix"]
    [parent] = sim.add_tasks(OWNER, [{"projectId": project_id}])
    [child] = sim.add_tasks(OWNER, [{"projectId": project_id, "parentTaskId": parent["id"]}])
    assert (parent["taskKeyNumber"], child["taskKeyNumber"], parent["taskKeyEncryptedPrefix"]) == (1, 2, before)

    key = base64.b64decode(shared["keys"]["1"])
    prefix = named(key, f"projecttaskkeyprefix:{project_id}", "SH", 1)
    assert olga.call("POST", f"/api/projects/{project_id}/rekey", {
        "encryptedContent": named(key, f"project:{project_id}", "Shared", 1), "encryptedSections": [],
        "encryptedTaskKeyPrefix": prefix}).status == 204
    # Every task made before the re-key reads the prefix the project holds now, in each record form.
    record = olga.task(parent["id"])
    assert (record["taskKeyProjectId"], record["taskKeyNumber"], record["taskKeyEncryptedPrefix"]) == \
        (project_id, 1, prefix)
    assert [(row["id"], row["taskKeyEncryptedPrefix"]) for row in record["subtasks"]] == [(child["id"], prefix)]
    rows = olga.call("GET", f"/api/tasks/{parent['id']}/subtasks").json()
    assert [(row["taskKeyNumber"], row["taskKeyEncryptedPrefix"]) for row in rows] == [(2, prefix)]
    assert {t["id"]: t["taskKeyEncryptedPrefix"] for t in olga.call("GET", "/api/tasks/").json()} == \
        {parent["id"]: prefix, child["id"]: prefix}
    # A task outside any numbering project has no prefix, and one seeded with its own keeps it.
    [plain, odd] = sim.add_tasks(OWNER, [{}, {"projectId": project_id, "taskKeyEncryptedPrefix": before}])
    assert (olga.task(plain["id"])["taskKeyEncryptedPrefix"], olga.task(odd["id"])["taskKeyEncryptedPrefix"]) == \
        (None, before)


def test_a_deleted_project_hands_its_tasks_to_the_inbox(sim, olga):
    project = sim.create_project(OWNER, name="Gone", sections=[{"name": "S"}])["record"]
    [task] = sim.add_tasks(OWNER, tasks=[{"projectId": project["id"],
                                          "projectSectionId": project["sections"][0]["id"]}])
    assert olga.call("DELETE", f"/api/projects/{olga.inbox}").status == 409
    assert olga.call("DELETE", f"/api/projects/{project['id']}").status == 204
    after = olga.task(task["id"])
    assert (after["projectId"], after["projectSectionId"]) == (olga.inbox, None)
    assert [p["id"] for p in listed(olga)] == [olga.inbox]


def test_a_reorder_puts_the_named_projects_first_and_keeps_the_rest_in_order(sim, olga):
    mark = Member(sim, OTHER)
    a, b, c, d = (sim.create_project(OWNER, name=n)["record"]["id"] for n in "ABCD")
    theirs = sim.create_project(OTHER, name="Theirs", shared=True,
                                members=[{"email": OWNER, "role": "viewer"}])["record"]["id"]
    sort_orders = {p["id"]: p["sortOrder"] for p in listed(olga)}
    assert olga.call("POST", "/api/projects/reorder", {"orderedProjectIds": [c, theirs, a]}).status == 204
    order = [p["id"] for p in listed(olga)]
    assert order[0] == olga.inbox
    assert [i for i in order if i in (a, b, c, d)] == [c, a, b, d]
    # Another owner's project keeps its place in its owner's order.
    assert {p["id"]: p["sortOrder"] for p in listed(olga)}[theirs] == sort_orders[theirs]
    for ids in ([a, a], [ref.uuid7()]):
        assert olga.call("POST", "/api/projects/reorder", {"orderedProjectIds": ids}).status in (400, 404)
    assert [p["id"] for p in listed(olga)] == order
    assert [p["id"] for p in listed(mark)][0] == mark.inbox


def test_many_projects_seed_in_one_call_and_list_in_their_order(sim, olga):
    made = sim.add_projects(OWNER, [{"name": "First", "taskKeyPrefix": "FI"}], count=300)
    assert len(made) == 301 and made[0]["taskKeysEnabled"] is True
    assert [p["id"] for p in listed(olga)] == [olga.inbox] + [p["id"] for p in made]
    assert ref.open_sealed_blob(made[-1]["encryptedContent"], olga.dek, f"project:{made[-1]['id']}") == \
        {"name": "Project 300"}
