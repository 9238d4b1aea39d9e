"""Comments, relations and attachments: what the service stores and refuses, and the
storage address an attachment is fetched from."""
import base64
import os
import urllib.parse

import pytest

import reference_client as ref
from task_support import Member

OWNER = "olga@korvella.example"
MEMBER = "mark@korvella.example"


@pytest.fixture
def olga(sim):
    return Member(sim, OWNER)


def private_task(sim, title="Mine"):
    return sim.add_tasks(OWNER, tasks=[{"content": {"title": title}}])[0]


@pytest.fixture
def leaf(sim, olga):
    """A task of Olga's project shared with Mark (editor) and Vera (viewer), with a key of
    its own at epoch 0: answers Mark, Vera, the task and its key."""
    mark, vera = Member(sim, MEMBER), Member(sim, "vera@korvella.example")
    project = sim.create_project(OWNER, shared=True, members=[{"email": MEMBER}, {"email": vera.email,
                                                                                  "role": "viewer"}])
    task = sim.add_tasks(OWNER, tasks=[{"projectId": project["record"]["id"], "content": {"title": "Shared"}}])[0]
    owned = olga.call("GET", f"/api/sharing/resource-keys/{task['id']}?kind=Task").json()
    return mark, vera, task, ref.open_wrapped(owned["wrappedRkDek"], olga.dek)


def comment_body(key, text, epoch=None, resource=None, **members):
    comment_id = ref.uuid7()
    body = {"id": comment_id, "encryptedContent": ref.seal({"body": text}, key, f"comment:{comment_id}", epoch),
            "resourceId": resource}
    body.update(members)
    return body


def test_a_private_comment_is_sealed_under_the_account_key_and_keeps_its_mentions(sim, olga):
    task = private_task(sim)
    mentioned = ref.uuid7()
    body = comment_body(olga.dek, f"ask [Mark](user:{mentioned})", resource=task["id"],
                        mentionedMemberIds=[mentioned])
    answer = olga.call("POST", f"/api/tasks/{task['id']}/comments", body)
    assert answer.status == 201
    assert {k: answer.json()[k] for k in ("id", "authorUserId", "authorDisplayName", "authorAgentId")} == \
        {"id": body["id"], "authorUserId": olga.id, "authorDisplayName": "olga", "authorAgentId": None}
    [entry] = sim.blobs(binding=f"comment:{body['id']}")
    assert entry["asExpected"] and entry["plaintext"] == f'{{"body":"ask [Mark](user:{mentioned})"}}'
    assert olga.call("GET", f"/api/tasks/{task['id']}/comments").json()["comments"] == [answer.json()]
    assert sim.task(task["id"])["comments"][0]["mentionedMemberIds"] == [mentioned]


@pytest.mark.parametrize("mentions", [[], ["0191F2C4-1111-7111-8111-111111111111"],
                                      ["0191f2c4-1111-7111-8111-111111111111"] * 2, ["not-a-uuid"]])
def test_mentions_are_distinct_lower_case_ids_and_left_out_when_there_are_none(sim, olga, mentions):
    task = private_task(sim)
    body = comment_body(olga.dek, "hi", resource=task["id"], mentionedMemberIds=mentions)
    assert olga.call("POST", f"/api/tasks/{task['id']}/comments", body).status == 400


def test_a_shared_comment_is_under_the_task_key_at_its_current_epoch(sim, olga, leaf):
    mark, vera, task, key = leaf
    path = f"/api/tasks/{task['id']}/comments"
    assert mark.call("POST", path, comment_body(key, "old", 0, resource=sim.project(task["projectId"])["record"]["id"])
                     ).status == 409  # named under the project, not the task
    assert mark.call("POST", path, comment_body(mark.dek, "wrong key", resource=task["id"])).status == 400
    assert vera.call("POST", path, comment_body(key, "viewer", 0, resource=task["id"])).status == 403
    good = comment_body(key, "looks good", 0, resource=task["id"])
    assert mark.call("POST", path, good).status == 201
    [entry] = sim.blobs(binding=f"comment:{good['id']}")
    assert entry["openedBy"] == {"key": "resource", "resourceId": task["id"], "epoch": 0} and entry["asExpected"]


def test_only_the_author_edits_and_the_author_or_the_owner_deletes(sim, olga, leaf):
    mark, vera, task, key = leaf
    path = f"/api/tasks/{task['id']}/comments"
    mine = mark.call("POST", path, comment_body(key, "first", 0, resource=task["id"])).json()
    edit = {"encryptedContent": ref.seal({"body": "second"}, key, f"comment:{mine['id']}", 0), "resourceId": task["id"]}
    assert olga.call("PUT", f"{path}/{mine['id']}", edit).status == 403
    assert mark.call("PUT", f"{path}/{mine['id']}", dict(edit, mentionedMemberIds=[mark.id])).status == 400
    assert mark.call("PUT", f"{path}/{mine['id']}", edit).json()["encryptedContent"] == edit["encryptedContent"]
    assert vera.call("DELETE", f"{path}/{mine['id']}").status == 403
    assert olga.call("DELETE", f"{path}/{mine['id']}").status == 204
    assert mark.call("GET", path).json() == {"comments": []}


def relation_body(target, kind, label=None, key=None):
    relation_id = ref.uuid7()
    body = {"id": relation_id, "targetTaskId": target, "kind": kind}
    if label is not None:
        body["encryptedContent"] = ref.seal({"name": label}, key, f"taskrelation:{relation_id}")
    return body


def test_relations_are_listed_from_both_ends_and_block_while_their_source_is_open(sim, olga):
    source, target = private_task(sim, "Source"), private_task(sim, "Target")
    custom = olga.call("POST", f"/api/tasks/{source['id']}/relations",
                       relation_body(target["id"], "Custom", "waits on", olga.dek))
    assert custom.status == 201 and sim.blobs(binding=f"taskrelation:{custom.json()['id']}")[0]["asExpected"]
    blocks = olga.call("POST", f"/api/tasks/{source['id']}/relations", relation_body(target["id"], "Blocks")).json()
    assert blocks["isActiveBlocker"] is True and len(blocks["sourceTask"]) == 20
    seen = olga.call("GET", f"/api/tasks/{target['id']}/relations").json()
    assert ([r["id"] for r in seen["incoming"]], [r["id"] for r in seen["activeBlockers"]], seen["outgoing"]) == \
        ([custom.json()["id"], blocks["id"]], [blocks["id"]], [])
    olga.call("POST", f"/api/tasks/{source['id']}/complete")
    assert olga.call("GET", f"/api/tasks/{target['id']}/relations").json()["activeBlockers"] == []
    assert olga.call("DELETE", f"/api/tasks/{target['id']}/relations/{blocks['id']}").status == 204
    unrelated = private_task(sim, "Other")
    assert olga.call("DELETE", f"/api/tasks/{unrelated['id']}/relations/{custom.json()['id']}").status == 404


@pytest.mark.parametrize("kind,label,status", [
    ("Custom", None, 400), ("Blocks", "label", 400), ("custom", "label", 400), ("Parent", None, 400),
])
def test_relation_kinds_and_labels_a_service_refuses(sim, olga, kind, label, status):
    source, target = private_task(sim), private_task(sim)
    body = relation_body(target["id"], kind, label, olga.dek)
    assert olga.call("POST", f"/api/tasks/{source['id']}/relations", body).status == status


def test_a_relation_needs_another_task_it_can_see(sim, olga):
    task = private_task(sim)
    assert olga.call("POST", f"/api/tasks/{task['id']}/relations", relation_body(task["id"], "Related")).status == 400
    assert olga.call("POST", f"/api/tasks/{task['id']}/relations", relation_body(ref.uuid7(), "Related")).status == 404


def form(parts, boundary="sim-test-boundary"):
    """A multipart body of (name, value, filename, content type) parts."""
    body = b""
    for name, value, filename, content_type in parts:
        disposition = f'form-data; name="{name}"' + (f'; filename="{filename}"' if filename else "")
        body += f"--{boundary}\r\nContent-Disposition: {disposition}\r\n".encode()
        if content_type:
            body += f"Content-Type: {content_type}\r\n".encode()
        body += b"\r\n" + (value if isinstance(value, bytes) else value.encode()) + b"\r\n"
    return body + f"--{boundary}--\r\n".encode(), {"Content-Type": f"multipart/form-data; boundary={boundary}"}


def upload_parts(key, name, data, epoch=None, attachment_id=None, file_name="attachment.bin"):
    attachment_id = attachment_id or ref.uuid7()
    sealed_bytes = ref.seal_bytes(data, key, f"attachmentbytes:{attachment_id}", epoch)
    sealed_name = ref.seal({"fileName": name, "thumbnailDataUrl": None}, key, f"attachment:{attachment_id}", epoch)
    return [("file", sealed_bytes, file_name, "text/plain"), ("encryptedContent", sealed_name, None, None),
            ("id", attachment_id, None, None)]


def upload(member, task_id, route, parts):
    body, headers = form(parts)
    status, answer_headers, data = member.sim.raw("POST", f"/api/tasks/{task_id}/attachments/{route}", body,
                                                  dict(headers, Authorization=f"Bearer {member.token}"))
    return ref.Answer(status, answer_headers, data)


def storage_get(sim, url, headers):
    parts = urllib.parse.urlsplit(url)
    status, _, data = sim.raw("GET", parts.path + "?" + parts.query, None, headers)
    return status, data


def test_an_upload_is_stored_sealed_and_fetched_from_its_signed_storage_address(sim, olga):
    task = private_task(sim)
    data = os.urandom(300)
    answer = upload(olga, task["id"], "file", upload_parts(olga.dek, "notes.txt", data))
    assert answer.status == 201
    made = answer.json()
    assert (made["contentType"], made["sizeBytes"], made["localPath"]) == ("text/plain", 300 + 43, None)
    kinds = {e["kind"]: e for e in sim.blobs(path=f"/api/tasks/{task['id']}/attachments/file")}
    assert kinds["bytes"]["asExpected"] and base64.b64decode(kinds["bytes"]["plaintextBase64"]) == data
    assert kinds["content"]["plaintext"] == '{"fileName":"notes.txt","thumbnailDataUrl":null}'
    assert olga.task(task["id"])["attachments"] == [made]
    where = olga.call("GET", f"/api/tasks/{task['id']}/attachments/{made['id']}/download-url").json()
    assert where["method"] == "GET" and where["url"].startswith(sim.url + "/storage/")
    status, stored = storage_get(sim, where["url"], where["headers"])
    assert status == 200
    assert stored == olga.call("GET", f"/api/tasks/{task['id']}/attachments/{made['id']}/content").body
    assert stored[27:] != data and len(stored) == made["sizeBytes"]
    assert storage_get(sim, where["url"], {})[0] == 403
    assert storage_get(sim, where["url"], dict(where["headers"], Authorization=f"Bearer {olga.token}"))[0] == 400


@pytest.mark.parametrize("change,status", [
    (lambda parts: parts.__setitem__(0, ("file", parts[0][1], "notes.txt", None)), 400),  # the real name in clear
    (lambda parts: parts.pop(1), 400),
    (lambda parts: parts.append(("thumbnail", "x", None, None)), 400),
    (lambda parts: parts.__setitem__(2, ("id", "attachment-1", None, None)), 400),
])
def test_upload_forms_a_service_refuses(sim, olga, change, status):
    task = private_task(sim)
    parts = upload_parts(olga.dek, "notes.txt", b"data")
    change(parts)
    assert upload(olga, task["id"], "file", parts).status == status
    assert olga.task(task["id"])["attachments"] == []


def test_a_shared_task_takes_attachments_on_the_member_route_under_its_key(sim, olga, leaf):
    mark, vera, task, key = leaf
    assert upload(mark, task["id"], "file", upload_parts(key, "plan.md", b"# plan", 0)).status == 409
    assert upload(mark, task["id"], "member", upload_parts(mark.dek, "plan.md", b"# plan")).status == 400
    assert upload(vera, task["id"], "member", upload_parts(key, "plan.md", b"# plan", 0)).status == 403
    assert upload(mark, task["id"], "member", upload_parts(key, "plan.md", b"# plan", 0)).status == 201
    assert upload(olga, private_task(sim)["id"], "member", upload_parts(olga.dek, "x", b"x")).status == 409


def test_a_seeded_attachment_can_be_sealed_under_an_accounts_own_key(sim, olga, leaf):
    _, _, task, _ = leaf
    [seeded] = sim.add_tasks(OWNER, tasks=[{"projectId": task["projectId"], "attachments": [
        {"fileName": "left.txt", "data": "left", "sealedUnder": OWNER},
        {"fileName": "theirs.txt", "data": "theirs", "sealedUnder": MEMBER},
        {"fileName": "placed.txt", "data": "placed"}]}])
    left, theirs, placed = sim.task(seeded["id"])["attachments"]
    assert [(a["nameSealedUnder"], a["bytesSealedUnder"]) for a in (left, theirs)] == [
        ({"key": "account", "account": OWNER},) * 2, ({"key": "account", "account": MEMBER},) * 2]
    assert placed["bytesSealedUnder"]["key"] == "resource"
    assert ref.open_sealed_blob(left["encryptedContent"], olga.dek, f"attachment:{left['id']}")["fileName"] == \
        "left.txt"


def test_without_storage_or_bytes_the_download_address_is_409(sim, olga):
    task = private_task(sim)
    made = upload(olga, task["id"], "file", upload_parts(olga.dek, "a.txt", b"a")).json()
    record = olga.call("POST", f"/api/tasks/{task['id']}/attachments", {"contentType": "image/png",
                                                                        "sizeBytes": 2**40}).json()
    assert (record["encryptedContent"], record["sizeBytes"]) == (None, 2**40)
    assert olga.call("GET", f"/api/tasks/{task['id']}/attachments/{record['id']}/download-url").status == 409
    assert olga.call("GET", f"/api/tasks/{task['id']}/attachments/{record['id']}/content").status == 404
    sim.configure(attachmentStorage="none")
    assert olga.call("GET", f"/api/tasks/{task['id']}/attachments/{made['id']}/download-url").status == 409
    assert olga.call("DELETE", f"/api/tasks/{task['id']}/attachments/{made['id']}").status == 204
    assert [a["id"] for a in olga.task(task["id"])["attachments"]] == [record["id"]]
