"""A small client for the control endpoints, used by the tests, the fixture and the demo."""
import http.client
import json
import urllib.parse


class ControlError(Exception):
    def __init__(self, status, body):
        super().__init__(f"simulator control call failed with {status}: {body}")
        self.status = status
        self.body = body


class SimClient:
    def __init__(self, url: str):
        self.url = url.rstrip("/")
        parsed = urllib.parse.urlsplit(self.url)
        self.host, self.port = parsed.hostname, parsed.port

    def raw(self, method, path, body=None, headers=None, timeout=30):
        """One request on a fresh connection: (status, headers as pairs, body bytes)."""
        conn = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=dict(headers or {}, Connection="close"))
            answer = conn.getresponse()
            return answer.status, answer.getheaders(), answer.read()
        finally:
            conn.close()

    def control(self, method, path, payload=None, expect=(200, 201, 204)):
        body = None if payload is None else json.dumps(payload).encode()
        headers = {"Content-Type": "application/json"} if body is not None else {}
        status, _, data = self.raw(method, "/__sim" + path, body, headers)
        if status not in expect:
            raise ControlError(status, data.decode(errors="replace"))
        return json.loads(data) if data else None

    def reset(self):
        self.control("POST", "/reset")

    def create_account(self, email, password, **options):
        """options: kdfMemLimit, kdfOpsLimit, schemeVersion, requiresMigration, sharingIdentity."""
        return self.control("POST", "/accounts", dict(options, email=email, password=password))

    def account(self, email):
        return self.control("GET", "/accounts/" + urllib.parse.quote(email, safe=""))

    def create_agent(self, email, **options):
        """options: id, name, sealDek (default true), revoked (default false)."""
        return self.control("POST", "/agents", dict(options, email=email))

    def add_tasks(self, email, tasks=(), count=0, raw=False):
        return self.control("POST", "/tasks", {"email": email, "tasks": list(tasks), "count": count,
                                               "raw": raw})["tasks"]

    def requests(self, path=None, method=None, since=0):
        query = urllib.parse.urlencode({k: v for k, v in (("path", path), ("method", method), ("since", since))
                                        if v})
        return self.control("GET", "/requests" + ("?" + query if query else ""))["requests"]

    def clear_requests(self):
        self.control("DELETE", "/requests")

    def connections(self):
        return self.control("GET", "/connections")

    def reset_connections(self):
        self.control("DELETE", "/connections")

    def add_fault(self, path, **fault):
        """fault: method, queryContains, times, status, body, bodyBase64, json, headers, retryAfter,
        retryAfterHttpDate, delay, drop, cut, setHeaders, removeHeaders."""
        return self.control("POST", "/faults", dict(fault, path=path))

    def faults(self):
        return self.control("GET", "/faults")["faults"]

    def clear_faults(self):
        self.control("DELETE", "/faults")

    def demand_human_check(self, **options):
        """options: email, token, challengeUrl, placement ("top" or "extensions"), persistent."""
        return self.control("POST", "/human-check", options)

    def start_challenge_page(self):
        """Starts the HTTPS human-check page; answers its `url` and `origin`."""
        return self.control("POST", "/challenge-page")

    def challenge_page_reports(self):
        """What the page saw the local callback answer: `status` (or `error`) and `port`."""
        return self.control("GET", "/challenge-page")["reports"]

    def expire_tokens(self, kind="access", email=None):
        payload = {"kind": kind}
        if email is not None:
            payload["email"] = email
        return self.control("POST", "/tokens/expire", payload)["expired"]

    def set_client_version(self, current, minimum):
        return self.control("PUT", "/client-version", {"current": current, "minimum": minimum})

    def configure(self, **settings):
        """settings: accessTokenTtl, refreshTokenTtl, rotateRefreshTokens, maxPageSize, tokenBytes."""
        return self.control("PUT", "/config", settings)

    def errors(self):
        return self.control("GET", "/errors")["errors"]
