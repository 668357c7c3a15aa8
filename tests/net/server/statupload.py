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
LOCK = threading.Lock()
SCRIPTS = {}
REQUESTS = {}


def send(handler, code, body, headers=()):
    handler.send_response(code)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    if body:
        handler.wfile.write(body)


def record(handler, test_id, body):
    text = "%s\n%s\n%s\n%s" % (handler.command, handler.path,
                               "".join("%s: %s\n" % kv for kv in handler.headers.items()), body.hex())
    with LOCK:
        REQUESTS.setdefault(test_id, []).append(text)


def answer(handler, test_id, default_body):
    with LOCK:
        queue = SCRIPTS.get(test_id) or []
        script = queue.pop(0) if queue else {}
    if script.get("drop") == "1":
        handler.close_connection = True
        handler.wfile.flush()
        handler.connection.shutdown(socket.SHUT_RDWR)
        return
    headers = []
    if "iplong" in script:
        headers.append(("IPLong", script["iplong"]))
    if "location" in script:
        headers.append(("Location", script["location"]))
    send(handler, int(script.get("status", "200")), script.get("body", default_body).encode(), headers)


def handle_statupload(handler, path, q, body):
    """True when the path is one of the upload endpoints (answered)."""
    if path == "/upload-script":
        with LOCK:
            SCRIPTS.setdefault(q.get("id", ""), []).append(q)
        send(handler, 200, b"queued")
        return True
    if path == "/upload-log":
        with LOCK:
            text = "\n=====\n".join(REQUESTS.get(q.get("id", ""), []))
        send(handler, 200, text.encode())
        return True
    for kind in KINDS:
        if path.startswith(kind):
            test_id = urllib.parse.unquote(path[len(kind):])
            record(handler, test_id, body)
            answer(handler, test_id, "OK" if kind == "/sl.php/" else "")
            return True
    return False
