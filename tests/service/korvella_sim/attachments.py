"""Attachments: the multipart upload of sealed bytes, the metadata-only record, the signed
storage address with its loopback storage, the content route through the service, and
deletion."""
import hashlib
import hmac
import time
import urllib.parse

from . import bodies as B
from . import crypto, multipart
from .access import EDITOR, Viewer, require_role, require_task
from .entities import StoredAttachment
from .ids import new_id
from .task_records import attachment_record
from .task_rules import accept_sealed, check_sealed_for_task, expected_key
from .wire import AUTH_ANY, HttpError, Response

ROUTES = ("file", "member")
PARTS = ("file", "encryptedContent", "id")
# The name of the uploaded file part: the real name travels sealed, never in the clear.
SEALED_FILE_NAME = "attachment.bin"
STORAGE_PATH = "/storage/attachments/{id}"
STORAGE_HEADER = "x-korvella-storage-token"
METADATA = (("contentType", B.TEXT), ("localPath", B.TEXT), ("sizeBytes", B.I64))
OCTETS = "application/octet-stream"


def register(router):
    router.add("POST", "/api/tasks/{id}/attachments", AUTH_ANY)(create_record)
    router.add("POST", "/api/tasks/{id}/attachments/{route}", AUTH_ANY)(upload)
    router.add("GET", "/api/tasks/{id}/attachments/{attachmentId}/download-url", AUTH_ANY)(download_url)
    router.add("GET", "/api/tasks/{id}/attachments/{attachmentId}/content", AUTH_ANY)(content)
    router.add("DELETE", "/api/tasks/{id}/attachments/{attachmentId}", AUTH_ANY)(delete)
    router.add("GET", STORAGE_PATH)(storage)


def writable_task(app, req):
    viewer = Viewer(app.state, req.principal)
    task = require_task(app.state, viewer, req.params["id"])
    require_role(viewer, task, EDITOR)
    return task


def upload(app, req):
    route = req.params["route"]
    if route not in ROUTES:
        raise HttpError(404, f"no attachment route {route}")
    parts = multipart.parse(req.headers.get("Content-Type"), req.body)
    names = [p.name for p in parts]
    if sorted(set(names)) != sorted(names) or not set(names) <= set(PARTS):
        raise HttpError(400, f"the upload holds the parts file, encryptedContent and id once each, not {names}")
    by_name = {p.name: p for p in parts}
    if "file" not in by_name or "encryptedContent" not in by_name:
        raise HttpError(400, "the upload needs the parts file and encryptedContent")
    file = by_name["file"]
    if file.filename != SEALED_FILE_NAME:
        raise HttpError(400, f"the file part is named {SEALED_FILE_NAME!r}, not {file.filename!r}")
    sealed_name = B.BASE64("encryptedContent", by_name["encryptedContent"].text())
    attachment_id = B.NEW_ID("id", by_name["id"].text()) if "id" in by_name else new_id()
    state = app.state
    with state.lock:
        task = writable_task(app, req)
        if (route == "member") != (task.resource_id is not None):
            raise HttpError(409, f"the attachment of a {'shared' if task.resource_id else 'private'} task goes to "
                                 f"the {'member' if task.resource_id else 'file'} route")
        if any(a.id == attachment_id for t in state.tasks.values() for a in t.attachments):
            raise HttpError(409, f"attachment {attachment_id} exists")
        check_sealed_for_task(state, task, crypto.b64(file.data), "file")
        accept_sealed(state, req, task, sealed_name, "encryptedContent", f"attachment:{attachment_id}")
        state.vault.open_bytes(req, "file", file.data, f"attachmentbytes:{attachment_id}", req.principal.account,
                               expected_key(state, req, task))
        attachment = StoredAttachment(attachment_id, sealed_name, file.content_type, None, len(file.data), file.data)
        task.attachments.append(attachment)
        return Response.json(attachment_record(attachment), status=201)


def create_record(app, req):
    values = B.read(req.json_body(), METADATA)
    with app.state.lock:
        task = writable_task(app, req)
        attachment = StoredAttachment(new_id(), None, values.get("contentType"), values.get("localPath"),
                                      values.get("sizeBytes"), None)
        task.attachments.append(attachment)
        return Response.json(attachment_record(attachment), status=201)


def find(app, req):
    task = require_task(app.state, Viewer(app.state, req.principal), req.params["id"])
    attachment = next((a for a in task.attachments if a.id == req.params["attachmentId"]), None)
    if attachment is None:
        raise HttpError(404, f"attachment {req.params['attachmentId']} not found")
    return task, attachment


def signature(state, attachment_id, expires, purpose) -> str:
    message = f"{purpose}:{attachment_id}:{expires}".encode()
    return hmac.new(state.secret, message, hashlib.sha256).hexdigest()


def download_url(app, req):
    """A signed storage address; 409 when there is none (no stored bytes, or storage off)."""
    state = app.state
    with state.lock:
        _, attachment = find(app, req)
        if attachment.sealed_bytes is None or state.config["attachmentStorage"] != "signed":
            raise HttpError(409, "this attachment has no storage address; read it through the service")
        expires = int(time.time()) + state.config["storageUrlTtl"]
        query = urllib.parse.urlencode({"expires": expires, "sig": signature(state, attachment.id, expires, "url")})
        return Response.json({
            "url": app.base_url + STORAGE_PATH.format(id=attachment.id) + "?" + query,
            "method": "GET",
            "headers": {STORAGE_HEADER: signature(state, attachment.id, expires, "header")},
            "expiresAt": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(expires)),
        })


def storage(app, req):
    """The storage host: signed addresses only, and never the service's bearer token."""
    if req.header_values("Authorization"):
        raise HttpError(400, "storage takes its signed address, never the service's bearer token")
    expires = req.query_param("expires") or ""
    state = app.state
    attachment_id = req.params["id"]
    if not expires.isdigit() or int(expires) < time.time():
        raise HttpError(403, "the storage address has expired")
    good = (hmac.compare_digest(req.query_param("sig") or "", signature(state, attachment_id, expires, "url"))
            and req.header_values(STORAGE_HEADER) == [signature(state, attachment_id, expires, "header")])
    if not good:
        raise HttpError(403, "the storage signature does not match")
    with state.lock:
        found = next((a for t in state.tasks.values() for a in t.attachments if a.id == attachment_id), None)
        if found is None or found.sealed_bytes is None:
            raise HttpError(404, "no such object")
        return Response(200, [("Content-Type", OCTETS)], found.sealed_bytes)


def content(app, req):
    with app.state.lock:
        _, attachment = find(app, req)
        if attachment.sealed_bytes is None:
            raise HttpError(404, "this attachment has no stored bytes")
        return Response(200, [("Content-Type", OCTETS)], attachment.sealed_bytes)


def delete(app, req):
    with app.state.lock:
        task, attachment = find(app, req)
        require_role(Viewer(app.state, req.principal), task, EDITOR)
        task.attachments.remove(attachment)
        return Response.empty()

