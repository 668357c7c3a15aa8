"""Update sites for the self-update tests, served from a folder that the test
wrote (with mendra-pack) directly inside the server's "updsite" folder
(ROOT, made by setup: beside its port files, since each test process has a
temporary folder of its own that the server does not share).

  /updsite/<scenario>/<folder>/<file>  the file <folder>/<file>; HEAD gives
                                       its length, GET honours Range with
                                       206. Containers (names holding
                                       ".bpa") follow the scenario:
                                         ok       as they are
                                         404      404, with a Set-Cookie line
                                         reset    the headers promise the
                                                  whole file, half of it
                                                  comes, the connection closes
                                         corrupt  one payload byte flipped
                                                  and the MD5 trailer made to
                                                  match again
                                         held     GET waits for the release
                                                  (at most 60 s)
                                         halfheld GET sends the headers and
                                                  the first half at once,
                                                  the rest after the
                                                  release (at most 60 s)
  /updsite-release/<folder>            lets the held answers of the folder go
  /updsite-log/<folder>                one line per earlier request of the
                                       folder: method, path with query, Range
Folder and file names are single path segments; nothing outside ROOT is
served.
"""
import hashlib
import os
import shutil
import socket
import threading

# The sites' folder, inside the server's folder.
NAME = "updsite"
ROOT = [""]
_LOCK = threading.Lock()
_LOG = {}
_RELEASE = {}


def _release_event(folder):
    with _LOCK:
        return _RELEASE.setdefault(folder, threading.Event())


def setup(folder):
    """Makes the sites' folder in the server's folder."""
    ROOT[0] = os.path.join(folder, NAME)
    os.makedirs(ROOT[0], exist_ok=True)


def remove(folder):
    """Removes the sites' folder with what a test left in it."""
    shutil.rmtree(os.path.join(folder, NAME), ignore_errors=True)


def _plain_name(name):
    return bool(name) and name not in (".", "..") and "/" not in name and "\0" not in name


def _send(handler, code, body, headers=(), head=False):
    """The answer through the server's own writer."""
    return handler.send_body(code, body, list(headers), head)


def _corrupt(data):
    if len(data) <= 17:
        return data
    payload = bytearray(data[:-16])
    payload[len(payload) // 2] ^= 0x5A
    return bytes(payload) + hashlib.md5(payload).digest()


def _serve_file(handler, scenario, folder, name, head):
    path = os.path.join(ROOT[0], folder, name)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return _send(handler, 404, b"no such file", head=head)
    if ".bpa" in name:
        if scenario == "404":
            # With a secret the client's logs must mask.
            return _send(handler, 404, b"not found", [("Set-Cookie", "updsite=secret-cookie-value")], head)
        if scenario == "corrupt":
            data = _corrupt(data)
        if scenario == "held" and not head:
            _release_event(folder).wait(60)
        if scenario == "halfheld" and not head:
            handler.send_response(200)
            handler.send_header("Content-Length", str(len(data)))
            handler.end_headers()
            handler.wfile.write(data[:len(data) // 2])
            handler.wfile.flush()
            _release_event(folder).wait(60)
            handler.wfile.write(data[len(data) // 2:])
            handler.wfile.flush()
            return None
        if scenario == "reset" and not head:
            handler.send_response(200)
            handler.send_header("Content-Length", str(len(data)))
            handler.end_headers()
            handler.wfile.write(data[:len(data) // 2])
            handler.wfile.flush()
            handler.close_connection = True
            handler.connection.shutdown(socket.SHUT_RDWR)
            return None
    rng = handler.headers.get("Range")
    if rng and rng.startswith("bytes=") and not head:
        first, _, last = rng[len("bytes="):].partition("-")
        first = int(first)
        last = min(int(last), len(data) - 1) if last else len(data) - 1
        return _send(handler, 206, data[first:last + 1],
                     [("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))])
    return _send(handler, 200, data, head=head)


def handle_updsite(handler, path, query, head):
    """Answers the request when its path is one of this module's; False otherwise."""
    parts = path.split("/")
    if path.startswith("/updsite-release/") and len(parts) == 3 and _plain_name(parts[2]):
        _release_event(parts[2]).set()
        _send(handler, 200, b"released", head=head)
        return True
    if path.startswith("/updsite-log/") and len(parts) == 3 and _plain_name(parts[2]):
        with _LOCK:
            text = "".join(line + "\n" for line in _LOG.get(parts[2], []))
        _send(handler, 200, text.encode(), [("Content-Type", "text/plain")], head)
        return True
    if not path.startswith("/updsite/"):
        return False
    if len(parts) != 5 or not all(_plain_name(p) for p in parts[2:]):
        _send(handler, 404, b"not found", head=head)
        return True
    scenario, folder, name = parts[2], parts[3], parts[4]
    with _LOCK:
        _LOG.setdefault(folder, []).append("%s %s %s" % (
            handler.command, handler.path, handler.headers.get("Range") or "-"))
    _serve_file(handler, scenario, folder, name, head)
    return True
