"""Reading a multipart/form-data body (RFC 7578) strictly: CRLF delimiters, a closing
delimiter, and a Content-Disposition of form-data with a name on every part."""
import re

from .wire import HttpError

PARAMETER = re.compile(r';\s*([A-Za-z0-9_\-*]+)\s*=\s*("(?:[^"\\]|\\.)*"|[^;\s]*)')


class Part:
    def __init__(self, name, filename, content_type, data: bytes):
        self.name = name
        self.filename = filename
        self.content_type = content_type
        self.data = data

    def text(self) -> str:
        try:
            return self.data.decode("utf-8")
        except UnicodeDecodeError:
            raise HttpError(400, f"part {self.name} is not UTF-8 text") from None


def header_parameters(value: str):
    """The main value of a header and its parameters, quoted values unescaped."""
    main, _, rest = value.partition(";")
    params = {}
    for name, raw in PARAMETER.findall(";" + rest):
        if raw.startswith('"'):
            raw = re.sub(r"\\(.)", r"\1", raw[1:-1])
        params[name.lower()] = raw
    return main.strip().lower(), params


def boundary_of(content_type) -> bytes:
    kind, params = header_parameters(content_type or "")
    if kind != "multipart/form-data" or not params.get("boundary"):
        raise HttpError(415, "the request body must be sent as multipart/form-data with a boundary")
    return params["boundary"].encode("latin-1")


def parse(content_type, body: bytes) -> list:
    delimiter = b"\r\n--" + boundary_of(content_type)
    pieces = (b"\r\n" + body).split(delimiter)
    if len(pieces) < 2:
        raise HttpError(400, "the multipart body holds no part")
    parts = []
    for piece in pieces[1:]:
        if piece.startswith(b"--"):
            return parts
        head, separator, data = piece.partition(b"\r\n\r\n")
        if not head.startswith(b"\r\n") or not separator:
            raise HttpError(400, "a multipart part is malformed")
        parts.append(read_part(head[2:], data))
    raise HttpError(400, "the multipart body has no closing delimiter")


def read_part(head: bytes, data: bytes) -> Part:
    headers = {}
    for line in head.split(b"\r\n"):
        name, colon, value = line.decode("latin-1").partition(":")
        if not colon:
            raise HttpError(400, f"a multipart part header is malformed: {line!r}")
        headers[name.strip().lower()] = value.strip()
    disposition, params = header_parameters(headers.get("content-disposition", ""))
    if disposition != "form-data" or "name" not in params:
        raise HttpError(400, "every multipart part needs Content-Disposition: form-data with a name")
    return Part(params["name"], params.get("filename"), headers.get("content-type"), data)
