"""Faults queued for a path: canned answers, delays, dropped and cut connections."""
import base64
import binascii
import email.utils
import threading
import time

from .wire import HttpError, Response, encode_json


class Fault:
    """One queued fault, applied to the next `times` requests that match it once `after`
    matching requests (none by default) have been let through.

    `endless` sends the canned answer's body (or filler) over and over, without a Content-Length
    unless `headers` names one, until the client hangs up: a body that never ends.

    `lostAnswer` lets the endpoint apply the request, then closes the connection without a byte
    of its answer: the write happened, and the client cannot know it (an answer without a body,
    such as 204, cannot be `cut`).

    `reused` applies the fault only to a request that arrives on a connection that already
    carried one: a keep-alive connection the client reused.

    `hold` (a name) keeps the request waiting before the service applies it, until the test
    releases it (`Holds`): the order in which two clients' writes land is then the test's.

    Without `status` and without `drop` the endpoint answers normally and the answer's
    headers are then patched (`setHeaders`, `removeHeaders`), so that a test can, for
    instance, take a continuation cursor away from a real page; `replaceBody` ([old, new]
    pairs of texts) rewrites every occurrence of each old text in the real answer's body, as a
    hostile service would rewrite what it answers.
    """

    FIELDS = {"method", "path", "queryContains", "after", "times", "status", "body", "bodyBase64", "json", "headers",
              "retryAfter", "retryAfterHttpDate", "delay", "drop", "cut", "endless", "lostAnswer",
              "setHeaders", "removeHeaders", "reused", "replaceBody", "hold"}

    def __init__(self, given: dict):
        if not isinstance(given, dict):
            raise HttpError(400, "a fault must be a JSON object")
        unknown = set(given) - self.FIELDS
        if unknown:
            raise HttpError(400, f"unknown fault fields: {', '.join(sorted(unknown))}")
        self.path = given.get("path")
        if not isinstance(self.path, str) or not self.path.startswith("/"):
            raise HttpError(400, "fault path must be a string beginning with /")
        self.method = _optional(given, "method", str)
        self.query_contains = _optional(given, "queryContains", str)
        self.times = _optional(given, "times", int, 1)
        self.after = _optional(given, "after", int, 0)
        self.status = _optional(given, "status", int)
        if self.status is not None and not 200 <= self.status <= 599:
            raise HttpError(400, "fault status must be from 200 to 599")
        self.delay = float(_optional(given, "delay", (int, float), 0))
        self.drop = _optional(given, "drop", bool, False)
        self.reused = _optional(given, "reused", bool, False)
        self.hold = _optional(given, "hold", str)
        self.cut = _optional(given, "cut", int)
        self.endless = _optional(given, "endless", bool, False)
        if self.endless and (self.status is None or self.cut is not None):
            raise HttpError(400, "an endless body needs a status and cannot be cut")
        self.lost_answer = _optional(given, "lostAnswer", bool, False)
        if self.lost_answer and (self.status is not None or self.drop or self.cut is not None or self.endless):
            raise HttpError(400, "a lost answer is the real one: no status, drop, cut or endless body")
        self.set_headers = _header_pairs(given.get("setHeaders"))
        self.remove_headers = _optional(given, "removeHeaders", list, [])
        if not all(isinstance(name, str) for name in self.remove_headers):
            raise HttpError(400, "removeHeaders must be a list of header names")
        self.replace_body = _text_pairs(given.get("replaceBody"))
        if self.times < 1 or self.after < 0 or self.delay < 0 or (self.cut is not None and self.cut < 0):
            raise HttpError(400, "times must be at least 1, after, delay and cut not negative")
        if len({"body", "bodyBase64", "json"} & set(given)) > 1:
            raise HttpError(400, "a fault takes one of body, bodyBase64 and json")
        self.body = _optional(given, "body", str)
        raw = _optional(given, "bodyBase64", str)
        if raw is not None:
            try:
                self.raw_body = base64.b64decode(raw, validate=True)
            except binascii.Error:
                raise HttpError(400, "bodyBase64 is not base64") from None
        else:
            self.raw_body = None
        self.json = given.get("json")
        self.has_json = "json" in given
        self.headers = _header_pairs(given.get("headers"))
        retry_after = given.get("retryAfter")
        if retry_after is not None:
            if isinstance(retry_after, bool) or not isinstance(retry_after, (int, str)):
                raise HttpError(400, "retryAfter must be a number of seconds or a header text")
            self.headers.append(("Retry-After", str(retry_after)))
        http_date = _optional(given, "retryAfterHttpDate", int)
        if http_date is not None:
            self.headers.append(("Retry-After", email.utils.formatdate(time.time() + http_date, usegmt=True)))
        self.given = given

    def matches(self, method: str, path: str, query: str, reused: bool) -> bool:
        return (path == self.path
                and (reused or not self.reused)
                and (self.method is None or self.method == method)
                and (self.query_contains is None or self.query_contains in query))

    def canned(self) -> bool:
        return self.status is not None

    def response(self) -> Response:
        names = {k.lower() for k, _ in self.headers}
        if self.has_json:
            body, content_type = encode_json(self.json), "application/json; charset=utf-8"
        elif self.body is not None:
            body, content_type = self.body.encode("utf-8"), "text/plain; charset=utf-8"
        elif self.raw_body is not None:
            body, content_type = self.raw_body, None
        else:
            body, content_type = b"", None
        headers = list(self.headers)
        if content_type and "content-type" not in names:
            headers.append(("Content-Type", content_type))
        return Response(self.status, headers, body)

    def patch(self, response: Response):
        for name in self.remove_headers:
            response.remove_header(name)
        for name, value in self.set_headers:
            response.set_header(name, value)
        for old, new in self.replace_body:
            response.body = response.body.replace(old.encode("utf-8"), new.encode("utf-8"))

    def describe(self) -> dict:
        return dict(self.given, times=self.times)


def _optional(given, key, kind, default=None):
    if key not in given or given[key] is None:
        return default
    value = given[key]
    if (isinstance(value, bool) and kind is not bool) or not isinstance(value, kind):
        raise HttpError(400, f"fault field {key} has the wrong type")
    return value


def _text_pairs(value) -> list:
    """[old, new] pairs of texts, the old one not empty."""
    if value is None:
        return []
    if not isinstance(value, list) or not all(
            isinstance(p, list) and len(p) == 2 and all(isinstance(x, str) for x in p) and p[0] for p in value):
        raise HttpError(400, "replaceBody must be a list of [old, new] text pairs, old not empty")
    return [(old, new) for old, new in value]


def _header_pairs(value) -> list:
    """Headers as an object, or as a list of [name, value] pairs to allow repeats."""
    if value is None:
        return []
    pairs = list(value.items()) if isinstance(value, dict) else value
    if not isinstance(pairs, list) or not all(
            isinstance(p, (list, tuple)) and len(p) == 2 and all(isinstance(x, str) for x in p) for p in pairs):
        raise HttpError(400, "headers must be an object of texts or a list of [name, value] pairs")
    return [(k, v) for k, v in pairs]


class FaultQueue:
    def __init__(self):
        self._lock = threading.Lock()
        self._faults = []

    def add(self, fault: Fault):
        with self._lock:
            self._faults.append(fault)

    def take(self, method: str, path: str, query: str, reused: bool = False):
        """The first queued fault that matches, consumed once; None when there is none. `reused`:
        the request came on a connection that had carried one before."""
        with self._lock:
            for index, fault in enumerate(self._faults):
                if fault.matches(method, path, query, reused):
                    if fault.after > 0:  # lets this many matching requests through first
                        fault.after -= 1
                        continue
                    fault.times -= 1
                    if fault.times == 0:
                        del self._faults[index]
                    return fault
        return None

    def pending(self) -> list:
        with self._lock:
            return [f.describe() for f in self._faults]

    def clear(self):
        with self._lock:
            self._faults.clear()


class Holds:
    """Requests a `hold` fault keeps waiting, each until the test releases it by its sequence
    number. A request is let through on its own after `LIMIT` seconds, so that a test that
    forgets one cannot hang the service."""

    LIMIT = 60

    def __init__(self):
        self._changed = threading.Condition()
        self._held = {}  # seq: what the listing shows
        self._released = set()

    def wait(self, name: str, entry: dict):
        seq = entry["seq"]
        with self._changed:
            self._held[seq] = {"name": name, "seq": seq, "method": entry["method"], "path": entry["path"]}
            self._changed.notify_all()
            self._changed.wait_for(lambda: seq in self._released, timeout=self.LIMIT)
            self._held.pop(seq, None)
            self._released.discard(seq)

    def waiting(self) -> list:
        with self._changed:
            return [dict(self._held[seq]) for seq in sorted(self._held)]

    def release(self, seq=None) -> int:
        """Lets the held request `seq` (every held one when None) go on; answers how many."""
        with self._changed:
            chosen = [s for s in self._held if seq is None or s == seq]
            self._released.update(chosen)
            self._changed.notify_all()
            return len(chosen)
