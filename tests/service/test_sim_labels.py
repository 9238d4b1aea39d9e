"""Personal labels: the catalogue with task counts, rename, merge and delete."""
import pytest

import reference_client as ref
from task_support import Member, create_body

OWNER = "olga@korvella.example"


@pytest.fixture
def olga(sim):
    return Member(sim, OWNER)


def sealed_label(member, label_id, name, **extra):
    return ref.seal(dict({"name": name}, **extra), member.dek, f"label:{label_id}")


def create(member, name):
    label_id = ref.uuid7()
    answer = member.call("POST", "/api/labels/", {"encryptedContent": sealed_label(member, label_id, name),
                                                  "id": label_id})
    assert answer.status == 201
    return answer.json()


def counts(member):
    return {label["id"]: label["taskCount"] for label in member.call("GET", "/api/labels/").json()}


def test_labels_are_counted_renamed_merged_and_deleted(sim, olga):
    urgent, later, spare = create(olga, "urgent"), create(olga, "later"), create(olga, "spare")
    assert urgent["taskCount"] == 0 and ref.open_sealed_blob(urgent["encryptedContent"], olga.dek,
                                                             f"label:{urgent['id']}") == {"name": "urgent"}
    both = olga.call("POST", "/api/tasks/", create_body(olga.dek, olga.inbox, "Both",
                                                        labelIds=[urgent["id"], later["id"]])).json()
    olga.call("POST", "/api/tasks/", create_body(olga.dek, olga.inbox, "Later", labelIds=[later["id"]]))
    assert counts(olga) == {urgent["id"]: 1, later["id"]: 2, spare["id"]: 0}

    renamed = sealed_label(olga, urgent["id"], "now", color="red", description="written elsewhere")
    assert olga.call("PUT", f"/api/labels/{urgent['id']}", {"encryptedContent": renamed, "id": urgent["id"]}).status \
        == 400  # a rename carries no id
    answer = olga.call("PUT", f"/api/labels/{urgent['id']}", {"encryptedContent": renamed})
    assert answer.status == 200 and answer.json() == {"id": urgent["id"], "encryptedContent": renamed, "taskCount": 1}

    merged = olga.call("POST", f"/api/labels/{later['id']}/merge", {"targetLabelId": urgent["id"]})
    assert merged.status == 200 and merged.json()["id"] == urgent["id"] and merged.json()["taskCount"] == 2
    assert [label["id"] for label in olga.task(both["id"])["labelDetails"]] == [urgent["id"]]  # no repeat
    assert olga.call("DELETE", f"/api/labels/{urgent['id']}").status == 204
    assert counts(olga) == {spare["id"]: 0} and olga.task(both["id"])["labelDetails"] == []
    assert [e["binding"] for e in sim.blobs(path=f"/api/labels/{urgent['id']}", opened=True)] == \
        [f"label:{urgent['id']}"]


@pytest.mark.parametrize("target,status", [("self", 400), ("unknown", 404), ("theirs", 404)])
def test_merges_a_service_would_refuse(sim, olga, target, status):
    source = create(olga, "a")
    theirs = create(Member(sim, "mark@korvella.example"), "b")
    target_id = {"self": source["id"], "unknown": ref.uuid7(), "theirs": theirs["id"]}[target]
    assert olga.call("POST", f"/api/labels/{source['id']}/merge", {"targetLabelId": target_id}).status == status
    assert source["id"] in counts(olga)


def test_a_label_under_another_key_or_id_is_refused(sim, olga):
    label_id = ref.uuid7()
    under_resource = ref.seal({"name": "x"}, bytes(32), f"label:{label_id}", epoch=0)
    assert olga.call("POST", "/api/labels/", {"encryptedContent": under_resource, "id": label_id}).status == 400
    assert olga.call("POST", "/api/labels/", {"encryptedContent": sealed_label(olga, label_id, "x"),
                                              "id": "0191f2c4-1111-4111-8111-111111111111"}).status == 400
    other = create(Member(sim, "mark@korvella.example"), "theirs")
    assert olga.call("PUT", f"/api/labels/{other['id']}",
                     {"encryptedContent": sealed_label(olga, other["id"], "mine")}).status == 404
    assert counts(olga) == {}


def test_seeded_labels_keep_what_another_client_wrote_or_come_unreadable(sim, olga):
    kept, garbled, newer, absent = sim.add_labels(OWNER, [
        {"name": "kept", "color": "red", "description": "from the web"}, {"name": "g", "contentState": "garbled"},
        {"name": "n", "contentState": "newer"}, {"name": "a", "contentState": "absent"}])
    assert ref.open_sealed_blob(kept["encryptedContent"], olga.dek, f"label:{kept['id']}") == \
        {"name": "kept", "color": "red", "description": "from the web"}
    with pytest.raises(Exception):
        ref.open_sealed_blob(garbled["encryptedContent"], olga.dek, f"label:{garbled['id']}")
    assert ref.b64decode(newer["encryptedContent"])[0] == 4
    assert absent["encryptedContent"] is None
    assert counts(olga) == {kept["id"]: 0, garbled["id"]: 0, newer["id"]: 0, absent["id"]: 0}
