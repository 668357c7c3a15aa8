"""Hostile answers of the test server: peers that lie about ranges, send more
than asked for, stall, or point redirects elsewhere. Every query argument is
optional.

  /hostile/blocks?size=N&mode=M  the /blocks file (byte i is i mod 251); HEAD
                                 gives Content-Length N; a ranged GET answers
                                 with mode zero: every range from byte 0
                                 (Content-Range saying so); norange: the right
                                 bytes without Content-Range; total: the right
                                 bytes with another total; stall: for a range
                                 not starting at 0, the header and then
                                 nothing for hold seconds (default 20)
  /hostile/partial?whole=0       a plain GET answered 206: bytes 0-9 of 100,
                                 or with whole=1 all 10 bytes of a 10-byte
                                 file
  /hostile/big?size=N&chunked=0  N bytes of the pattern, announced by
                                 Content-Length or (chunked=1) not
  /hostile/redirect-ftp          302 to an ftp:// address
"""
import time

PATTERN = bytes(range(251))


def pattern_bytes(first, last):
    count = last + 1 - first
    if count <= 0:
        return b""
    return (PATTERN * (count // 251 + 2))[first % 251:first % 251 + count]


def _blocks(handler, q, head):
    size = int(q.get("size", "0"))
    mode = q.get("mode", "")
    rng = handler.headers.get("Range")
    if head or not rng or not rng.startswith("bytes="):
        return handler.send_body(200, pattern_bytes(0, size - 1), head=head)
    first, _, last = rng[len("bytes="):].partition("-")
    first, last = int(first), min(int(last), size - 1)
    if mode == "stall" and first > 0:
        handler.send_response(206)
        handler.send_header("Content-Length", str(last + 1 - first))
        handler.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        handler.end_headers()
        handler.wfile.flush()
        time.sleep(int(q.get("hold", "20")))
        handler.close_connection = True
        return None
    headers = [("Content-Range", "bytes %d-%d/%d" % (first, last, size))]
    if mode == "zero":
        last, first = last - first, 0
        headers = [("Content-Range", "bytes %d-%d/%d" % (first, last, size))]
    elif mode == "norange":
        headers = []
    elif mode == "total":
        headers = [("Content-Range", "bytes %d-%d/%d" % (first, last, size + 1))]
    return handler.send_body(206, pattern_bytes(first, last), headers)


def _big(handler, q, head):
    size = int(q.get("size", "0"))
    handler.send_response(200)
    chunked = q.get("chunked") == "1"
    if chunked:
        handler.send_header("Transfer-Encoding", "chunked")
    else:
        handler.send_header("Content-Length", str(size))
    handler.end_headers()
    if head:
        return None
    sent = 0
    piece = PATTERN * 256
    try:
        while sent < size:
            part = piece[:min(len(piece), size - sent)]
            handler.wfile.write(b"%x\r\n%s\r\n" % (len(part), part) if chunked else part)
            sent += len(part)
        if chunked:
            handler.wfile.write(b"0\r\n\r\n")
    except (BrokenPipeError, ConnectionResetError):
        handler.close_connection = True
    return None


def handle_hostile(handler, path, q, head):
    """True when the path is one of the hostile endpoints (answered)."""
    if path == "/hostile/blocks":
        _blocks(handler, q, head)
    elif path == "/hostile/partial":
        if q.get("whole") == "1":
            handler.send_body(206, b"0123456789", [("Content-Range", "bytes 0-9/10")], head)
        else:
            handler.send_body(206, b"0123456789", [("Content-Range", "bytes 0-9/100")], head)
    elif path == "/hostile/big":
        _big(handler, q, head)
    elif path == "/hostile/redirect-ftp":
        handler.send_body(302, b"moved", [("Location", "ftp://127.0.0.1:1/file.bin")], head)
    else:
        return False
    return True
