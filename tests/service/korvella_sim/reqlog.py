"""What the simulator has seen: every request to the API, and the TCP connections."""
import base64
import threading
import time


class RequestLog:
    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []
        self._seq = 0

    def record(self, request) -> dict:
        try:
            text = request.body.decode("utf-8")
        except UnicodeDecodeError:
            text = None
        with self._lock:
            self._seq += 1
            entry = {
                "seq": self._seq,
                "connection": request.connection_id,
                "method": request.method,
                "target": request.target,
                "path": request.path,
                "query": request.query,
                "headers": [[k, v] for k, v in request.headers.items()],
                "body": text,
                "bodyBase64": base64.b64encode(request.body).decode("ascii"),
                "status": None,
                "fault": None,
                # Wall-clock seconds: the gaps between one answer and the next request
                # show how long the client worked in between (its key derivations).
                "receivedAt": time.time(),
                "answeredAt": None,
            }
            self._entries.append(entry)
            return entry

    def entries(self, method=None, path=None, since=0) -> list:
        with self._lock:
            return [dict(e) for e in self._entries
                    if e["seq"] > since
                    and (method is None or e["method"] == method)
                    and (path is None or e["path"] == path)]

    def clear(self):
        with self._lock:
            self._entries.clear()


class ConnectionCounter:
    """Counts accepted TCP connections, and those that carried at least one API request.

    Control requests open connections of their own; counting API connections apart lets a
    test see whether the client reused its connection across requests.
    """

    def __init__(self):
        self._lock = threading.Lock()
        self._accepted = 0
        self._api = 0
        self._generation = 0
        self._next_id = 0

    def accepted(self) -> int:
        with self._lock:
            self._accepted += 1
            self._next_id += 1
            return self._next_id

    def mark_api(self, seen_generation):
        """Counts a connection once per generation; returns the generation now marked."""
        with self._lock:
            if seen_generation != self._generation:
                self._api += 1
            return self._generation

    def snapshot(self) -> dict:
        with self._lock:
            return {"accepted": self._accepted, "api": self._api}

    def reset(self):
        with self._lock:
            self._accepted = 0
            self._api = 0
            self._generation += 1
