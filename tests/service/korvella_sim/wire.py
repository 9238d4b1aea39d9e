"""Requests, answers and the route table shared by every endpoint module."""
import json
import re
import urllib.parse

PROBLEM_TYPE = "application/problem+json"
JSON_TYPE = "application/json; charset=utf-8"


class HttpError(Exception):
    """Raised by a handler to answer with a problem document instead of a record."""

    def __init__(self, status: int, detail: str, title: str = None, headers=None, extra=None):
        super().__init__(detail)
        self.status = status
        self.detail = detail
        self.title = title
        self.headers = list(headers or [])
        self.extra = dict(extra or {})

    def response(self) -> "Response":
        doc = {"title": self.title or default_title(self.status), "status": self.status, "detail": self.detail}
        doc.update(self.extra)
        return Response(self.status, self.headers + [("Content-Type", PROBLEM_TYPE)], encode_json(doc))


def default_title(status: int) -> str:
    return {
        400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
        405: "Method Not Allowed", 409: "Conflict", 415: "Unsupported Media Type",
        500: "Internal Server Error",
    }.get(status, "Error")


def encode_json(value) -> bytes:
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


class Response:
    def __init__(self, status: int, headers=None, body: bytes = b""):
        self.status = status
        self.headers = list(headers or [])
        self.body = body

    @classmethod
    def json(cls, value, status: int = 200, headers=None) -> "Response":
        return cls(status, [("Content-Type", JSON_TYPE)] + list(headers or []), encode_json(value))

    @classmethod
    def empty(cls, status: int = 204) -> "Response":
        return cls(status)

    def header(self, name: str):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def remove_header(self, name: str):
        self.headers = [(k, v) for k, v in self.headers if k.lower() != name.lower()]

    def set_header(self, name: str, value: str):
        self.remove_header(name)
        self.headers.append((name, value))


class Request:
    def __init__(self, method: str, target: str, headers, body: bytes, connection_id: int):
        self.method = method
        self.target = target
        path, _, query = target.partition("?")
        self.path = path
        self.query = query
        self.headers = headers  # an email.message.Message: case-insensitive, keeps duplicates
        self.body = body
        self.connection_id = connection_id
        self.params = {}  # path parameters, filled by the router
        self.principal = None  # filled by the bearer check
        self.seq = None  # the request's number in the request log

    def header_values(self, name: str) -> list:
        return self.headers.get_all(name) or []

    def query_pairs(self) -> list:
        try:
            return urllib.parse.parse_qsl(self.query, keep_blank_values=True, strict_parsing=False,
                                          errors="strict")
        except UnicodeDecodeError:
            raise HttpError(400, "the query string is not valid UTF-8") from None

    def query_param(self, name: str):
        """The single value of a query parameter, None when absent; a repeated one is refused."""
        values = [v for k, v in self.query_pairs() if k == name]
        if len(values) > 1:
            raise HttpError(400, f"query parameter {name} given more than once")
        return values[0] if values else None

    def json_body(self):
        media_type = (self.headers.get("Content-Type") or "").split(";")[0].strip().lower()
        if media_type != "application/json":
            raise HttpError(415, "the request body must be sent as application/json")
        try:
            return json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as exc:
            raise HttpError(400, f"the request body is not valid JSON: {exc}") from None

    def json_object(self) -> dict:
        value = self.json_body()
        if not isinstance(value, dict):
            raise HttpError(400, "the request body must be a JSON object")
        return value


def require_string(obj: dict, key: str, allow_empty: bool = True) -> str:
    value = obj.get(key)
    if not isinstance(value, str) or (not allow_empty and value == ""):
        raise HttpError(400, f"field {key} must be a {'non-empty ' if not allow_empty else ''}string")
    return value


def require_int(obj: dict, key: str, low: int, high: int, default=None) -> int:
    if key not in obj and default is not None:
        return default
    value = obj.get(key)
    # bool is an int in Python; the service's JSON reader would refuse true for a number.
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise HttpError(400, f"field {key} must be an integer from {low} to {high}")
    return value


class Route:
    def __init__(self, method: str, template: str, handler, auth):
        self.method = method
        self.template = template
        self.handler = handler
        self.auth = auth
        names = []

        def capture(match):
            names.append(match.group(1))
            return "([^/]+)"

        self.pattern = re.compile("^" + re.sub(r"\\\{(\w+)\\\}", capture, re.escape(template)) + "$")
        self.names = names

    def match(self, path: str):
        found = self.pattern.match(path)
        if not found:
            return None
        return {name: urllib.parse.unquote(raw, errors="strict") for name, raw in zip(self.names, found.groups())}


# Who may call a route: nobody in particular, an account's session token, an agent token, or either.
AUTH_NONE = None
AUTH_ACCOUNT = "account"
AUTH_AGENT = "agent"
AUTH_ANY = "any"


class Router:
    """The route table. Paths match exactly, trailing slash included, as the service's do."""

    def __init__(self):
        self.routes = []

    def add(self, method: str, template: str, auth=AUTH_NONE):
        def decorate(handler):
            self.routes.append(Route(method, template, handler, auth))
            return handler
        return decorate

    def resolve(self, method: str, path: str):
        allowed = []
        for route in self.routes:
            try:
                params = route.match(path)
            except UnicodeDecodeError:
                raise HttpError(400, "a path segment is not valid UTF-8") from None
            if params is None:
                continue
            if route.method == method:
                return route, params
            allowed.append(route.method)
        if allowed:
            raise HttpError(405, f"{method} is not allowed on {path}", headers=[("Allow", ", ".join(allowed))])
        raise HttpError(404, f"no endpoint at {path}")
