"""The statistics server's upload endpoints for the bridges' tests.

  /stat2.php/<id>?...           exception reports: records the request and
                                answers the next scripted answer of <id>
                                (default: 200, empty body)
  /sl.php/<id>?...              log chunks: records the request and answers
                                the next scripted answer (default: 200 "OK")
  /pic/<id>?...                 pixels: records the request and answers the
                                next scripted answer (default: 200, empty)
  /upload-script?id=<id>&...    queues one answer for <id>: status, body,
                                iplong (an "IPLong:" header), location (a
                                Location header), drop=1 (the connection is
                                closed without an answer)
  /upload-log?id=<id>           the recorded requests of <id>, separated by
                                lines "=====": the method, the path and
                                query, the header lines, an empty line and
                                the body in hexadecimal
"""
import socket
import threading
import urllib.parse

KINDS = ("/stat2.php/", "/sl.php/", "/pic/")


def send(handler, code, body, headers=()):
    """The whole answer in one write, so that no answer waits for a delayed
    acknowledgement of its header."""
    handler.send_response(code)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(body)))
    handler._headers_buffer.append(b"\r\n" + body)
    handler.flush_headers()


def drop(handler):
    """Closes the connection without an answer."""
    handler.close_connection = True
    handler.wfile.flush()
    handler.connection.shutdown(socket.SHUT_RDWR)


class ScriptBook:
    """Scripted answers and recorded requests by test id (also the
    statistics root's, in fake_http_server.py)."""

    def __init__(self, script_path, log_path):
        self.script_path = script_path
        self.log_path = log_path
        self.lock = threading.Lock()
        self.scripts = {}
        self.requests = {}

    def serve_control(self, handler, path, q):
        """Answers the script and log endpoints; False for other paths."""
        if path == self.script_path:
            with self.lock:
                self.scripts.setdefault(q.get("id", ""), []).append(q)
            send(handler, 200, b"queued")
            return True
        if path == self.log_path:
            with self.lock:
                text = "\n=====\n".join(self.requests.get(q.get("id", ""), []))
            send(handler, 200, text.encode())
            return True
        return False

    def record(self, test_id, text):
        with self.lock:
            self.requests.setdefault(test_id, []).append(text)

    def next(self, test_id):
        """The next scripted answer ({} for the default)."""
        with self.lock:
            queue = self.scripts.get(test_id) or []
            return queue.pop(0) if queue else {}


UPLOADS = ScriptBook("/upload-script", "/upload-log")


def answer(handler, test_id, default_body):
    script = UPLOADS.next(test_id)
    if script.get("drop") == "1":
        return drop(handler)
    headers = []
    if "iplong" in script:
        headers.append(("IPLong", script["iplong"]))
    if "location" in script:
        headers.append(("Location", script["location"]))
    send(handler, int(script.get("status", "200")), script.get("body", default_body).encode(), headers)


def handle_statupload(handler, path, q, body):
    """True when the path is one of the upload endpoints (answered)."""
    if UPLOADS.serve_control(handler, path, q):
        return True
    for kind in KINDS:
        if path.startswith(kind):
            test_id = urllib.parse.unquote(path[len(kind):])
            UPLOADS.record(test_id, "%s\n%s\n%s\n%s" % (
                handler.command, handler.path, "".join("%s: %s\n" % kv for kv in handler.headers.items()),
                body.hex()))
            answer(handler, test_id, "OK" if kind == "/sl.php/" else "")
            return True
    return False
