"""A static release download host for the self-update tests.

It serves whatever files the test publishes under their paths ("/latest/manifest.json",
"/latest/korvella-....tar.gz") on a loopback port, records every path asked for, and can
announce a body far larger than the one it sends, the way an oversized download looks to
a client that reads the length first, or hold an answer back, the way a host that hangs
looks to a client with a time limit.
"""
import http.server
import threading
import time


class ReleaseServer:
    def __init__(self):
        self.files = {}          # path -> bytes
        self.announced = {}      # path -> Content-Length to claim instead of the real one
        self.delays = {}         # path -> seconds to wait before answering
        self.requests = []       # paths in the order they were asked for
        self._lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):  # noqa: N802 (the library's name)
                with server._lock:
                    server.requests.append(self.path)
                    body = server.files.get(self.path)
                    announced = server.announced.get(self.path)
                    delay = server.delays.get(self.path, 0)
                time.sleep(delay)
                if body is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(announced or len(body)))
                if announced:
                    self.send_header("Connection", "close")
                self.end_headers()
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass
                if announced:
                    self.close_connection = True

            def log_message(self, *args):
                pass

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._httpd.daemon_threads = True
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)

    @property
    def base_url(self):
        return f"http://127.0.0.1:{self._httpd.server_address[1]}"

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()

    def publish(self, path, body, announced=None, delay=0):
        with self._lock:
            self.files[path] = body
            if announced:
                self.announced[path] = announced
            self.delays[path] = delay

    def asked_for(self, path):
        with self._lock:
            return self.requests.count(path)
