"""Control endpoints that report what the simulator found in what clients sent: the ledger
of every sealed document, wrapped key and sealed box it opened (or could not), and a search
of every logged request for a plaintext that should never have left the machine."""
import base64
import json
import urllib.parse

from .control import PREFIX, control_body
from .wire import HttpError, Response, require_string

LEDGER_FILTERS = ("kind", "binding", "path", "method", "field", "blob", "resourceId")


def register(router):
    route = lambda method, path: router.add(method, PREFIX + path)  # noqa: E731
    route("GET", "/blobs")(list_blobs)
    route("POST", "/plaintext")(search_plaintext)


def list_blobs(app, req):
    """The ledger, oldest first; filters: kind, binding, path, method, field, blob,
    resourceId, opened (true or false)."""
    filters = {k: req.query_param(k) for k in LEDGER_FILTERS}
    opened = req.query_param("opened")
    if opened not in (None, "true", "false"):
        raise HttpError(400, "opened must be true or false")
    with app.state.lock:
        entries = app.state.vault.ledger(**filters)
    if opened is not None:
        entries = [e for e in entries if e.get("opened") is (opened == "true")]
    return Response.json({"blobs": entries})


def encodings(text: str) -> list:
    """The forms in which a text could travel: as it is, escaped inside JSON, or
    percent-encoded in an address."""
    forms = {text, json.dumps(text)[1:-1], json.dumps(text, ensure_ascii=False)[1:-1],
             urllib.parse.quote(text, safe=""), urllib.parse.quote_plus(text)}
    return [f.encode("utf-8") for f in forms if f]


def search_plaintext(app, req):
    """Every logged API request whose body, target or headers hold `text` in any of its
    encodings; `found` is false when none does."""
    text = require_string(control_body(req), "text", allow_empty=False)
    needles = encodings(text)
    hits = []
    for entry in app.log.entries():
        places = {"body": base64.b64decode(entry["bodyBase64"]), "target": entry["target"].encode("utf-8"),
                  "headers": "\n".join(f"{k}: {v}" for k, v in entry["headers"]).encode("utf-8")}
        where = [name for name, data in places.items() if any(n in data for n in needles)]
        if where:
            hits.append({"seq": entry["seq"], "method": entry["method"], "path": entry["path"], "in": where})
    return Response.json({"text": text, "found": bool(hits), "requests": hits})
