"""Organizations as the key lookup sees them, the organization label catalogue, its
projections into organization projects, and the labels of tasks in those projects."""
import base64
import hashlib

import pytest

import reference_client as ref
from task_support import Member

ADMIN = "olga@korvella.example"
MEMBER = "mark@korvella.example"
OUTSIDER = "otto@korvella.example"
VERSION_4 = "0191f2c4-1111-4111-8111-111111111111"


def content_key(private_key: bytes) -> bytes:
    return hashlib.blake2b(b"plumvo-team-cipher-seeds-k2", digest_size=32, key=private_key).digest()


class Org:
    """An organization of Olga's (two key epochs) with Mark as a plain member, and one project."""

    def __init__(self, sim):
        self.sim = sim
        self.olga, self.mark, self.otto = Member(sim, ADMIN), Member(sim, MEMBER), Member(sim, OUTSIDER)
        self.id = sim.create_org(ADMIN, name="Acme", members=[MEMBER], epochs=2)["record"]["id"]
        self.project = sim.create_org_project(self.id, name="Roadmap")["record"]["id"]

    def private_key(self, member=None):
        """The organization key as an admin's client opens it: its AdminSeal at the current epoch."""
        member = member or self.olga
        org = member.call("GET", f"/api/orgs/{self.id}").json()
        grants = member.call("GET", f"/api/orgs/{self.id}/key-grants").json()["grants"]
        [seal] = [g for g in grants if g["kind"] == "AdminSeal" and g["keyEpoch"] == org["currentOrgKeyEpoch"]]
        return ref.open_sealed_box(seal["sealedBlob"], member.secret), org["currentOrgKeyEpoch"]

    def project_key(self):
        project = self.sim.project(self.project)
        epoch = max(project["epochs"])
        return base64.b64decode(project["keys"][str(epoch)]), epoch

    def label_body(self, label_id, name, projections=(), epoch=None, **change):
        private, current = self.private_key()
        epoch = current if epoch is None else epoch
        body = {"encryptedContent": ref.seal({"name": name}, content_key(private), f"orglabel:{self.id}:{label_id}",
                                             epoch),
                "orgKeyEpoch": epoch, "projections": [self.projection(label_id, name, *p) for p in projections]}
        body.update(change)
        return body

    def projection(self, label_id, name, project_id, key, epoch):
        return {"projectId": project_id, "keyEpoch": epoch, "encryptedContent": ref.seal(
            {"name": name}, key, f"orglabelprojection:{self.id}:{project_id}:{label_id}", epoch)}

    def create_label(self, name, projections=()):
        label_id = ref.uuid7()
        answer = self.olga.call("POST", f"/api/orgs/{self.id}/labels",
                                dict(self.label_body(label_id, name, projections), id=label_id))
        assert answer.status == 201, answer.body
        return answer.json()

    def project_labels(self, member=None, history=False):
        query = "?includeHistory=true" if history else ""
        return (member or self.mark).call("GET", f"/api/projects/{self.project}/labels{query}").json()


@pytest.fixture
def org(sim):
    return Org(sim)


def test_members_find_the_organization_and_only_admins_hold_its_key(sim, org):
    assert [o["id"] for o in org.olga.call("GET", "/api/orgs/").json()["orgs"]] == [org.id]
    assert [o["id"] for o in org.mark.call("GET", "/api/orgs/").json()["orgs"]] == [org.id]
    assert org.otto.call("GET", "/api/orgs/").json() == {"orgs": []}
    assert org.otto.call("GET", f"/api/orgs/{org.id}/key-grants").status == 404
    grants = org.olga.call("GET", f"/api/orgs/{org.id}/key-grants").json()["grants"]
    assert [(g["kind"], g["keyEpoch"]) for g in grants] == \
        [("AdminSeal", 0), ("RecoveryWrap", 0), ("AdminSeal", 1), ("RecoveryWrap", 1)]
    private, epoch = org.private_key()
    record = org.olga.call("GET", f"/api/orgs/{org.id}").json()
    assert (epoch, len(private), record["ownerUserId"]) == (1, 32, org.olga.id)
    assert ref.open_sealed_blob(record["encryptedName"], content_key(private), f"org:{org.id}") == {"name": "Acme"}
    assert [g["kind"] for g in org.mark.call("GET", f"/api/orgs/{org.id}/key-grants").json()["grants"]] == \
        ["RecoveryWrap", "RecoveryWrap"]


def test_the_organization_door_gives_every_project_key_to_the_organization_key(sim, org):
    private, _ = org.private_key()
    sim.rotate_project_key(org.project)
    keys = org.mark.call("GET", f"/api/orgs/resources/{org.project}/keys").json()["keys"]
    project = sim.project(org.project)
    assert [k["keyEpoch"] for k in keys] == [0, 1]
    assert [ref.open_sealed_box(k["sealedRk"], private) for k in keys] == \
        [base64.b64decode(project["keys"][e]) for e in ("0", "1")]
    assert org.otto.call("GET", f"/api/orgs/resources/{org.project}/keys").status == 404
    private_project = sim.create_project(ADMIN, name="Mine")["record"]["id"]
    assert org.olga.call("GET", f"/api/orgs/resources/{private_project}/keys").status == 404
    # A member of the organization sees its projects.
    assert org.project in {p["id"] for p in org.mark.call("GET", "/api/projects/").json()}


def test_the_catalogue_is_written_by_admins_at_the_current_epochs(sim, org):
    key, epoch = org.project_key()
    label = org.create_label("blocker", [(org.project, key, epoch)])
    assert (label["orgId"], label["orgKeyEpoch"], label["projectionCount"]) == (org.id, 1, 1)
    assert [row["id"] for row in org.project_labels()] == [label["id"]]
    catalogue = org.mark.call("GET", f"/api/orgs/{org.id}/labels").json()
    assert [row["id"] for row in catalogue] == [label["id"]]
    opened = sim.blobs(path=f"/api/orgs/{org.id}/labels", opened=True)
    assert {e["openedBy"]["resourceId"] for e in opened} == {f"orgcontent:{org.id}", org.project}

    def refused(member, label_id, body, method="POST"):
        path = f"/api/orgs/{org.id}/labels" + ("" if method == "POST" else f"/{label_id}")
        return member.call(method, path, body).status

    new = ref.uuid7()
    assert refused(org.mark, new, dict(org.label_body(new, "x"), id=new)) == 403
    assert refused(org.olga, new, dict(org.label_body(new, "x", epoch=0), id=new)) == 409
    assert refused(org.olga, new, dict(org.label_body(new, "x", [(org.project, key, epoch)]), id=VERSION_4)) == 400
    sim.rotate_project_key(org.project)
    stale_projection = dict(org.label_body(new, "x", [(org.project, key, epoch)]), id=new)
    assert refused(org.olga, new, stale_projection) == 409
    # A rename must bring a projection for every project that shows the label.
    assert refused(org.olga, label["id"], org.label_body(label["id"], "renamed"), "PUT") == 409
    new_key, new_epoch = org.project_key()
    body = org.label_body(label["id"], "renamed", [(org.project, new_key, new_epoch)])
    assert refused(org.olga, label["id"], dict(body, id=label["id"]), "PUT") == 400
    assert org.olga.call("PUT", f"/api/orgs/{org.id}/labels/{label['id']}", body).status == 200
    assert [(r["keyEpoch"], r["encryptedContent"]) for r in org.project_labels()] == \
        [(new_epoch, body["projections"][0]["encryptedContent"])]
    assert [r["keyEpoch"] for r in org.project_labels(history=True)] == [epoch, new_epoch]
    assert org.olga.call("DELETE", f"/api/orgs/{org.id}/labels/{label['id']}").status == 204
    assert org.project_labels(history=True) == []


def test_a_task_of_an_organization_project_carries_labels_with_projections(sim, org):
    label = org.create_label("later")  # in the catalogue, shown in no project yet
    personal = sim.add_labels(ADMIN, [{"name": "mine"}])[0]
    [task] = sim.add_tasks(ADMIN, tasks=[{"projectId": org.project}])
    key, epoch = org.project_key()
    path = f"/api/tasks/{task['id']}/labels"

    def introduction(**change):
        item = {"labelId": label["id"], "keyEpoch": epoch,
                "encryptedContent": org.projection(label["id"], "later", org.project, key, epoch)["encryptedContent"],
                "expectedCanonicalEncryptedContent": label["encryptedContent"]}
        item.update(change)
        return item

    assert org.olga.call("PUT", path, {"labelIds": [label["id"]], "introductions": []}).status == 409
    assert org.olga.call("PUT", path, {"labelIds": [personal["id"]], "introductions": []}).status == 400
    stale = introduction(expectedCanonicalEncryptedContent=personal["encryptedContent"])
    assert org.olga.call("PUT", path, {"labelIds": [label["id"]], "introductions": [stale]}).status == 409
    assert org.olga.call("PUT", path, {"labelIds": [label["id"]],
                                       "introductions": [introduction(keyEpoch=epoch + 1)]}).status == 409
    assert org.olga.task(task["id"])["labelDetails"] == []
    item = introduction()
    assert org.olga.call("PUT", path, {"labelIds": [label["id"], label["id"]], "introductions": [item]}).status == 204
    assert org.olga.task(task["id"])["labelDetails"] == \
        [{"id": label["id"], "encryptedContent": item["encryptedContent"]}]
    assert [r["id"] for r in org.project_labels()] == [label["id"]]
    # With the projection in place, the labels need no introduction.
    assert org.olga.call("PUT", path, {"labelIds": [label["id"]], "introductions": []}).status == 204
    [inbox_task] = sim.add_tasks(ADMIN, tasks=[{}])
    assert org.olga.call("PUT", f"/api/tasks/{inbox_task['id']}/labels",
                         {"labelIds": [personal["id"]], "introductions": [item]}).status == 400


@pytest.mark.parametrize("reseal,epoch", [(True, 2), (False, 1)])
def test_a_rotation_of_the_organization_key_reseals_the_catalogue_when_asked(sim, org, reseal, epoch):
    label = org.create_label("stays")
    sim.rotate_org_key(org.id, reseal_labels=reseal)
    private, current = org.private_key()
    [listed] = org.olga.call("GET", f"/api/orgs/{org.id}/labels").json()
    assert (current, listed["orgKeyEpoch"]) == (2, epoch)
    if reseal:
        assert ref.open_sealed_blob(listed["encryptedContent"], content_key(private),
                                    f"orglabel:{org.id}:{label['id']}") == {"name": "stays"}
    else:
        assert listed["encryptedContent"] == label["encryptedContent"]


def test_seeded_catalogue_labels_can_be_stale_or_shown_in_projects(sim, org):
    stale, shown = sim.add_org_labels(org.id, [{"name": "old", "orgKeyEpoch": 0},
                                               {"name": "shown", "color": "red", "projects": [org.project]}])
    assert (stale["orgKeyEpoch"], stale["projectionCount"], shown["orgKeyEpoch"], shown["projectionCount"]) == \
        (0, 0, 1, 1)
    [row] = org.project_labels()
    key, epoch = org.project_key()
    assert (row["id"], row["keyEpoch"]) == (shown["id"], epoch)
    binding = f"orglabelprojection:{org.id}:{org.project}:{shown['id']}"
    assert ref.open_sealed_blob(row["encryptedContent"], key, binding) == {"name": "shown", "color": "red"}
