"""The demo scenario of the test server (`start --scenario demo`): a small
platform on 127.0.0.1 for the launcher's demo (scripts/demo.py).

The demo's [RewriteUrls] send the page prefixes to the HTTP listener under
/demo/page/ and every platform host to the HTTPS listener under
/demo/<host label>/. Pages link only to this server's own addresses and
include the launcher's page script by its platform address.

  /demo/page/login/?lang=..&state=S   the login page: "Sign in as demo user"
                                      leads to /demo/page/authcode?state=S
  /demo/page/authcode?state=S         302 to orvelplay://authcode/?code=..&state=S
  /demo/page/migrate/                 the account consent page (the demo user
                                      has the terms accepted: not shown)
  /demo/page/cloud/mac                the home page (the user's name), its
                                      "Catalogue" link to the catalogue's
                                      address below
  /demo/page/cloud/mac/catalog        the catalogue (the main window's
                                      "Catalogue" button), as below
  /demo/page/cloud/mac/profile[/plans]  the profile and the plans pages
  /demo/page/services/payment_steam/  the top-up page
  /demo/page/cloud/launch?...         the cloud launch page: its script calls
                                      qw_start_cloud_game once loaded; qw_finish_cloud_game
                                      shows the session's result in a green
                                      panel (red for a failed session)
  /demo/page/catalogue                the three demo games, linked to the
                                      default game page (?id=<TypeId>.<Id>);
                                      its script names each game to the
                                      launcher (qw_game_settings), which
                                      asks for their descriptions, so that a
                                      game's page shows the game's panel
  /demo/page/store/quarrow/game/?id=  a game's page, its "Cloud play" link to
                                      the cloud launch page; its script has
                                      the launcher ping PING_HOST
                                      (qw_start_ping) and shows the figure
                                      in a PING_COLOUR line
  /demo/img/<name>.png                the games' pictures
  /demo/authdl/tolva.php?hint=<Root>  XML RPC: Auth, Portal, CloudInfo,
                                      CloudGameLogin (a Command for the
                                      cloud-game client stand-in), Shards
                                      (the servers of SHARDS)
  /demo/oauth-ext/.../oauth2/token    the authorization code's exchange
  /demo/oauth/token                   the refresh token's access token
  /demo/auth/mcssdc, /demo/auth/sdc, /demo/api/sdc   the cookie sync's 302s
  /demo/api/catalog/v1/search?q=      the catalogue search: the games whose
                                      title holds the text (any case)
  /demo/api/quarrow/meta_xml/?id=     the games' descriptions: cloud games
                                      with a server choice, each with the
                                      regions of REGIONS, whose gate is the
                                      demo's UDP gate
  POST /demo/api/...                  the REST portal ({"status": "ok"})
  /demo/stat/..., /demo/sl/..., /demo/click/...   statistics: accepted (the
                                      support report's log chunks with "OK")
  /demo/update/raroduz/update.php?line=L  the version description of line L
                                      ("beta": one patch; others: none)
  /demo/update/site/<line>/<file>     the update site's files, containers
                                      dripped slowly
Every /demo/ request is appended to DIR/requests.log as "METHOD path" (the
XML RPC calls with " hint=<Root>"). DIR/faults.json, read at each request,
makes the platform misbehave: a list of {"match": TEXT, "fault": KIND,
"times": N (default: every time)}; the first rule whose TEXT is part of the
request's line answers with its KIND instead: "500", "503" or any status
(a short text body), "401" (an expired-token answer), "garbage" (200 with
a body that is neither XML nor JSON), "truncated" (200 promising more than
half the real body it sends, then closing), "empty" (200, no body),
"corrupt" (the real answer with its body's
middle bytes changed, its length kept), "answer:TEXT" (200 with TEXT as an XML body and the statistics
server's DL-Server line, e.g. another CloudGameLogin Command for the
cloud-game client stand-in, or a log query id from the statistics server), "slow:S" (the real answer after S seconds), "drip:S"
(the real answer's head and, of a page, its part before "<body" at once,
the rest after S seconds: a page slow to paint), "close" (the connection closed
without an answer), "loop" (a redirect to itself). A UDP gate on 127.0.0.1 (its port in
DIR/gate.port) answers the game gate's handshake and echoes, each packet
recorded there too as "GATE handshake" or "GATE echo".
"""
import json
import os
import socket
import struct
import threading
import time
import urllib.parse
import xml.sax.saxutils as su
import zlib

import statupload

DEMO_CODE = "demo-auth-code"
DEMO_REFRESH = "demo-refresh"
DEMO_ACCESS = "demo-access"
DEMO_SESSION = "demo-session"
# (TypeId.Id, title, colour, description)
GAMES = [
    ("0.101", "Harbour Lights", (40, 110, 200), "A calm sailing game between lighthouses."),
    ("0.102", "Copper Valley", (200, 120, 40), "Build a mining town along a copper river."),
    ("0.103", "Night Orchard", (60, 160, 80), "Tend a moonlit orchard and trade its fruit."),
]
CLOUD_GAME_ID = 9001
# The regions every demo game is served from: (id, name, server id); the
# first is the default. Their gate is the demo's UDP gate (the launcher's
# showcase games do not ping their regions: their panel shows no ping icon).
REGIONS = [("harbour-north", "North Harbour", 11), ("harbour-south", "South Harbour", 12)]
# The servers the Shards call answers: (id, name, region). Each is its
# region's server, so the server menu offers the one the region uses.
SHARDS = [(11, "Lighthouse One", REGIONS[0][0]), (12, "Lighthouse Two", REGIONS[1][0])]
# ServerFlags bit 7: the game has a server choice.
SERVER_CHOICE_FLAG = 0x80
# The update site's containers go out in this many pieces, one per delay,
# so that the progress window stays a while (about 3 s).
DRIP_PIECES = 20
DRIP_DELAY = 0.15

_LOCK = threading.Lock()
_STATE = {"dir": "", "http": 0, "https": 0, "gate": 0}


def setup(folder, http_port, https_port):
    """Remembers the ports, starts the UDP gate and writes gate.port."""
    _STATE.update(dir=folder, http=http_port, https=https_port)
    gate = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    gate.bind(("127.0.0.1", 0))
    _STATE["gate"] = gate.getsockname()[1]
    threading.Thread(target=_run_gate, args=(gate,), daemon=True).start()
    tmp = os.path.join(folder, "gate.port.tmp")
    with open(tmp, "w") as f:
        f.write(str(gate.getsockname()[1]))
    os.replace(tmp, os.path.join(folder, "gate.port"))


def _run_gate(gate):
    """As the tests' fake gate: a fixed challenge for "TQXH", echoes echoed."""
    while True:
        packet, sender = gate.recvfrom(2048)
        if packet.startswith(b"TQXH"):
            _record_line("GATE handshake\n")
            gate.sendto(b"TQXC\x01\x02\x03\x04", sender)
        elif packet.startswith(b"EchoTest"):
            _record_line("GATE echo\n")
            gate.sendto(packet, sender)


def _page_base():
    return "http://127.0.0.1:%d/demo/page/" % _STATE["http"]


def _tls_base(label):
    return "https://127.0.0.1:%d/demo/%s/" % (_STATE["https"], label)


def _record(handler, extra=""):
    _record_line("%s %s%s\n" % (handler.command, handler.path, extra))


def _record_line(line):
    with _LOCK:
        with open(os.path.join(_STATE["dir"], "requests.log"), "a") as f:
            f.write(line)


def _png(colour, width=96, height=64):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + bytes(colour) * width
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height)) +
            chunk(b"IEND", b""))


def _html(title, body, background="#F4F6FB"):
    return ("""<!DOCTYPE html><html><head><meta charset="utf-8"><title>%s</title>
<style>html,body{margin:0;background:%s;font-family:sans-serif;color:#1A2238}
.bar{height:48px;background:#2E6BE6}a.button{display:block;width:260px;height:48px;line-height:48px;
text-align:center;background:#2E6BE6;color:#FFFFFF;text-decoration:none;border-radius:6px}
.game{margin:12px;display:flex;gap:12px}</style>
<script src="http://orvel.invalid/js/qw.js"></script></head><body>%s</body></html>"""
            % (su.escape(title), background, body)).encode()


def _login_page(q):
    state = q.get("state", "")
    link = "/demo/page/authcode?" + urllib.parse.urlencode({"state": state})
    body = ('<div class="bar"></div><div style="padding:24px"><h2>Orvel demo</h2>'
            '<a id="demo" class="button" href="%s">Sign in as demo user</a></div>' % su.escape(link, {'"': "&quot;"}))
    return _html("Demo login", body)


def _home_page():
    body = ('<div class="bar"></div><div style="padding:24px"><h2>Welcome, Demo User</h2>'
            '<p>Three games are waiting in the catalogue.</p>'
            '<a id="catalogue" class="button" href="/demo/page/cloud/mac/catalog">Catalogue</a></div>')
    return _html("Demo home", body)


# The profile and plans pages' and the top-up page's text.
PLAN_TEXT = "Demo User: the Explorer plan, 600 minutes a month."
TOP_UP_TEXT = "Topping up is not part of the demo."


def _text_page(title, text):
    return _html(title, '<div class="bar"></div><div style="padding:24px"><h2>%s</h2><p>%s</p></div>'
                 % (su.escape(title), su.escape(text)))


def _search_answer(query):
    """The catalogue search's answer: the games whose title holds the text."""
    found = [{"qw_id": gid, "title": title} for gid, title, _, _ in GAMES
             if query and query.lower() in title.lower()]
    return json.dumps({"games": found})


def _catalogue_page():
    items = "".join(
        '<div class="game"><a href="/demo/page/store/quarrow/game/?id=%s"><img src="/demo/img/%s.png" '
        'width="96" height="64"></a><div><b>%s</b><br>%s</div></div>' % (gid, gid, su.escape(title),
                                                                            su.escape(text))
        for gid, title, _, text in GAMES)
    # The catalogue names its games to the launcher, which then knows them
    # when their pages open.
    script = ("<script>window.addEventListener('load', function () {"
              "if (typeof qw_game_settings == 'function') { %s } });</script>"
              % "".join("qw_game_settings({id: %s, cloud_disabled: false});" % json.dumps(g[0]) for g in GAMES))
    return _html("Demo catalogue", '<div class="bar"></div>' + items + script)


def _game_page(q):
    game = next((g for g in GAMES if g[0] == q.get("id")), None)
    if not game:
        return _html("Unknown game", "<p>No such game.</p>")
    gid, title, _, text = game
    launch = "/demo/page/cloud/launch?" + urllib.parse.urlencode({"id": gid})
    # The page asks the launcher to ping the game's host and shows the
    # answer below the "Cloud play" link.
    script = ("<script>function qw_finish_ping(answer) {"
              "var box = document.getElementById('ping'); var ms = answer[%s];"
              "box.textContent = 'Ping ' + (ms >= 0 ? ms + ' ms' : 'failed');"
              "box.style.background = ms >= 0 ? '%s' : '#C0392B'; }"
              "window.addEventListener('load', function () {"
              "if (typeof qw_start_ping == 'function') { qw_start_ping([%s]); } });</script>"
              % (json.dumps(PING_HOST), PING_COLOUR, json.dumps(PING_HOST)))
    body = ('<div class="bar"></div><div style="padding:24px"><img src="/demo/img/%s.png" width="192" '
            'height="128"><h2>%s</h2><p>%s</p><a id="cloud" class="button" href="%s">Cloud play</a>'
            '<div id="ping" style="margin-top:16px;width:260px;height:40px;line-height:40px;text-align:center;'
            'background:#9AA0AA;color:#FFFFFF">Ping ...</div></div>'
            % (gid, su.escape(title), su.escape(text), su.escape(launch, {'"': "&quot;"})))
    return _html(title, body + script)


# The host a game's page has the launcher ping, and the colour of the page's
# ping line once a figure came back (red when the ping failed).
PING_HOST = "127.0.0.1"
PING_COLOUR = "#8E44AD"


# The launch page's panel once the session's result arrived.
RESULT_COLOUR = "#2EA043"


def _launch_page(q):
    type_id, _, distrib = (q.get("id") or GAMES[0][0]).partition(".")
    script = ("<script>function qw_finish_cloud_game(answer) {"
              "var box = document.getElementById('result');"
              "var result = answer.session_result || {};"
              "box.textContent = 'Session ' + (result.session_id || '-') + ': ' + (result.status || 'code ' +"
              " answer.code) + (result.duration_ms ? ', ' + result.duration_ms + ' ms' : '');"
              "box.style.background = answer.code == 0 && result.status ? '%s' : '#C0392B';"
              "document.title = 'Cloud session ended'; }"
              "window.addEventListener('load', function () {"
              "if (typeof qw_start_cloud_game == 'function') {"
              "qw_start_cloud_game('%d', false, 0, false, %s, %s, 0, '');"
              "document.title = 'Cloud launch started'; } else { document.title = 'No page script'; } });"
              "</script>" % (RESULT_COLOUR, CLOUD_GAME_ID, json.dumps(type_id or "0"),
                             json.dumps(distrib or "101")))
    return _html("Cloud launch", '<div class="bar"></div><p style="padding:24px">Starting the cloud session'
                 '</p><div id="result" style="margin:24px;height:96px;line-height:96px;padding-left:24px;'
                 'color:#FFFFFF"></div>' + script)


def _pages(handler, name, q):
    if name.startswith("login/"):
        return 200, _login_page(q), "text/html"
    if name == "authcode":
        target = "orvelplay://authcode/?" + urllib.parse.urlencode({"code": DEMO_CODE,
                                                                    "state": q.get("state", "")})
        return 302, target, None
    if name.startswith("migrate/"):
        return 200, _html("Demo terms", '<div class="bar"></div><p style="padding:24px">The demo user has '
                          'accepted the terms; close this window to go on.</p>'), "text/html"
    if name == "cloud/launch":
        return 200, _launch_page(q), "text/html"
    if name in ("catalogue", "cloud/mac/catalog"):
        return 200, _catalogue_page(), "text/html"
    if name in ("cloud/mac/profile", "cloud/mac/profile/plans"):
        return 200, _text_page("Demo plans" if name.endswith("plans") else "Demo profile", PLAN_TEXT), "text/html"
    if name.startswith("cloud/"):
        return 200, _home_page(), "text/html"
    if name.startswith("services/payment_steam"):
        return 200, _text_page("Demo top-up", TOP_UP_TEXT), "text/html"
    if name.startswith("store/quarrow/game"):
        return 200, _game_page(q), "text/html"
    return 404, b"not found", "text/plain"


def _auth_answer():
    return ('<Auth SessionKey=%s Username="demo" NickName="Demo User" Uid="4242" FirstName="Demo" '
            'RefreshToken=%s RefreshExpires="86400" Expires="7200" CSRFToken="demo-csrf" Origin="E" '
            'Verified="1" CountryId="7" IsOrvelPlayTermsAccepted="1" IsSolvaneTermsAccepted="1"/>'
            % (su.quoteattr(DEMO_SESSION), su.quoteattr(DEMO_REFRESH)))


def _xml_answer(hint, attrs):
    if hint == "Auth":
        return _auth_answer()
    if hint == "Portal":
        return '<Portal Url="" RedirectUrl=%s ActCookie="act=demo; Path=/"/>' % su.quoteattr(
            _tls_base("auth") + "mcssdc?v=demo")
    if hint == "CloudInfo":
        return ('<CloudInfo Error="" Slug="demo" FamilyName="Demo plans" PlanName="Explorer" '
                'IncludedMinutes="600" MinutesBalance="420" FinishesAt="%d"/>' % (int(time.time()) + 30 * 86400))
    if hint == "CloudGameLogin":
        command = "--window --session demo-session-1 --game %s --log" % GAMES[0][0]
        return "<CloudGameLogin Command=%s/>" % su.quoteattr(command)
    if hint == "Shards":
        return "<Shards>%s</Shards>" % "".join(
            '<Shard Id="%d" Name=%s Territory=%s Allow="1" Load="20"%s/>'
            % (sid, su.quoteattr(name), su.quoteattr(region), ' Default="1"' if i == 0 else "")
            for i, (sid, name, region) in enumerate(SHARDS))
    return "<%s/>" % hint


def _cookie_chain(path):
    if path.endswith("/auth/mcssdc"):
        return [("Set-Cookie", "MC=mc-demo; Path=/"), ("Set-Cookie", "ssdc=ssdc-demo; Path=/"),
                ("Location", "http://return.invalid/v-demo")]
    if path.endswith("/auth/sdc"):
        return [("Location", _tls_base("api") + "sdc?v=demo")]
    return [("Set-Cookie", "SDCS=sdcs-demo; Path=/"), ("Location", _tls_base("api") + "quarrow/sdc/")]


def _meta_xml(game_id):
    game = next((g for g in GAMES if g[0] == game_id), None)
    if not game:
        return 404, "not found"
    gid, title, _, text = game
    picture = "http://127.0.0.1:%d/demo/img/%s.png" % (_STATE["http"], gid)
    return 200, ('<Game><GameItem Title=%s Description=%s IconUrl=%s PictureHorizontalUrl=%s '
                 'PictureVerticalUrl=%s LogoUrl=%s IsCloud="1" ServerFlags="%d" Misc=%s/></Game>'
                 % (tuple(su.quoteattr(v) for v in (title, text, picture, picture, picture, picture)) +
                    (SERVER_CHOICE_FLAG, su.quoteattr(_client_description()))))


def _client_description():
    """The "Misc" pairs of a game: its regions with the demo gate as their
    gate (the challenge key is Base64 of "challenge"), the default region
    and the server choice on the game's panel."""
    lines = ["DefaultTerritoryId=" + REGIONS[0][0], "GamePageShardSwitch=1"]
    for n, (rid, name, shard) in enumerate(REGIONS, 1):
        lines += ["TerritoryId%d=%s" % (n, rid), "TerritoryName%d=%s" % (n, name),
                  "TerritoryTamblinAddr%d=127.0.0.1:%d" % (n, _STATE["gate"]), "TerritoryTamblinTTL%d=300" % n,
                  "TerritoryTamblinKey%d=Y2hhbGxlbmdl" % n, "TerritoryShardId%d=%d" % (n, shard)]
    return "\n".join(lines)


def _update(handler, rest, q, head):
    sites = os.path.join(_STATE["dir"], "sites")
    if rest == "raroduz/update.php":
        line = "beta" if q.get("line") == "beta" else "main"
        try:
            with open(os.path.join(sites, line, "description.txt"), "rb") as f:
                data = f.read()
        except OSError:
            return handler.send_body(404, b"no site", head=head)
        return handler.send_body(200, data, [("Content-Type", "text/plain")], head)
    parts = rest.split("/")
    if len(parts) != 3 or parts[0] != "site" or parts[1] not in ("main", "beta") or not parts[2] \
            or parts[2] in (".", "..") or "\0" in parts[2]:
        return handler.send_body(404, b"not found", head=head)
    try:
        with open(os.path.join(sites, parts[1], parts[2]), "rb") as f:
            data = f.read()
    except OSError:
        return handler.send_body(404, b"no such file", head=head)
    rng = handler.headers.get("Range")
    code, headers = 200, []
    if rng and rng.startswith("bytes=") and not head:
        first, _, last = rng[len("bytes="):].partition("-")
        first = int(first)
        last = min(int(last), len(data) - 1) if last else len(data) - 1
        headers = [("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))]
        code, data = 206, data[first:last + 1]
    handler.send_response(code)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    if head:
        return None
    slow = ".bpa" in parts[2]
    piece = max(1, -(-len(data) // DRIP_PIECES)) if slow else max(1, len(data))
    for offset in range(0, len(data), piece):
        if slow:
            time.sleep(DRIP_DELAY)
        handler.wfile.write(data[offset:offset + piece])
        handler.wfile.flush()
    return None


def _fault_for(line):
    """The fault of the first rule of DIR/faults.json that the request line
    matches, counting down its "times"; None when none does."""
    path = os.path.join(_STATE["dir"], "faults.json")
    with _LOCK:
        try:
            with open(path) as f:
                rules = json.load(f)
        except (OSError, ValueError):
            return None
        for rule in rules:
            if rule.get("match", "") not in line or rule.get("times", 1) == 0:
                continue
            if "times" in rule:
                rule["times"] -= 1
                tmp = path + ".tmp"
                with open(tmp, "w") as f:
                    json.dump(rules, f)
                os.replace(tmp, path)
            return rule.get("fault", "500")
    return None


class _Truncating:
    """Stands in for the handler's wfile: the answer's head with its full
    length, then half its body, then the connection closed."""

    def __init__(self, handler):
        self.handler = handler
        self.data = b""

    def write(self, data):
        self.data += data

    def flush(self):
        pass


def _misbehave(handler, line, head):
    """Answers the request with its fault, when faults.json gives one;
    False otherwise (also for "slow:S", after its wait)."""
    fault = _fault_for(line)
    if fault is None:
        return False
    _record_line("FAULT %s %s\n" % (fault, line))
    if fault.startswith("slow:"):
        time.sleep(float(fault[len("slow:"):]))
        return False
    if fault.startswith("drip:"):
        return fault
    if fault.startswith("answer:"):
        statupload.send(handler, 200, fault[len("answer:"):].encode(),
                        [("Content-Type", "text/xml"), ("DL-Server", "QWStat/1.0")])
        return True
    if fault == "close":
        statupload.drop(handler)
        return True
    if fault == "loop":
        handler.send_body(302, b"", [("Location", handler.path)], head)
        return True
    if fault == "401":
        handler.send_body(401, b'{"error": "invalid_token", "error_description": "The access token expired"}',
                          [("Content-Type", "application/json"),
                           ("WWW-Authenticate", 'Bearer error="invalid_token"')], head)
        return True
    if fault == "garbage":
        handler.send_body(200, b"<html><body>Proxy error: \x00\xff bad gateway", [("Content-Type", "text/xml")], head)
        return True
    if fault == "empty":
        handler.send_body(200, b"", [("Content-Type", "text/xml")], head)
        return True
    if fault in ("truncated", "corrupt"):
        return fault
    handler.send_body(int(fault), b"status " + fault.encode(), [("Content-Type", "text/plain")], head)
    return True


def handle_demo(handler, path, q, body, head):
    """Answers the request when its path is the demo's; False otherwise."""
    if not path.startswith("/demo/") or not _STATE["dir"]:
        return False
    import xml.etree.ElementTree as ET
    rest = path[len("/demo/"):]
    label, _, tail = rest.partition("/")
    hint = ""
    attrs = {}
    if tail == "tolva.php":
        hint = q.get("hint", "")
        try:
            attrs = ET.fromstring(body).attrib
        except ET.ParseError:
            attrs = {}
    _record(handler, " hint=" + hint if hint else "")
    fault = _misbehave(handler, "%s %s%s" % (handler.command, handler.path, " hint=" + hint if hint else ""), head)
    if fault in ("truncated", "corrupt") or (fault and str(fault).startswith("drip:")):
        real, handler.wfile = handler.wfile, _Truncating(handler)
        try:
            _answer(handler, path, q, body, head, label, tail, hint, attrs)
        finally:
            captured, handler.wfile = handler.wfile.data, real
        top, _, rest = captured.partition(b"\r\n\r\n")
        if fault.startswith("drip:"):
            cut = rest.find(b"<body")
            cut = len(rest) if cut < 0 else cut
            real.write(top + b"\r\n\r\n" + rest[:cut])
            real.flush()
            time.sleep(float(fault[len("drip:"):]))
            real.write(rest[cut:])
            real.flush()
            return True
        if fault == "corrupt":
            middle = len(rest) // 2
            real.write(top + b"\r\n\r\n" + rest[:middle] + bytes(b ^ 0x5A for b in rest[middle:middle + 16]) +
                       rest[middle + 16:])
            real.flush()
            return True
        real.write(top + b"\r\n\r\n" + rest[:len(rest) // 2])
        real.flush()
        statupload.drop(handler)
        return True
    if fault:
        return True
    _answer(handler, path, q, body, head, label, tail, hint, attrs)
    return True


def _answer(handler, path, q, body, head, label, tail, hint, attrs):
    """The demo platform's answer to a request (see the module's text)."""
    if label == "page":
        code, answer, kind = _pages(handler, tail, q)
        if code == 302:
            handler.send_body(302, b"", [("Location", answer)], head)
        else:
            handler.send_body(code, answer, [("Content-Type", kind)], head)
        return True
    if label == "img":
        game = next((g for g in GAMES if tail == g[0] + ".png"), None)
        if game:
            handler.send_body(200, _png(game[2]), [("Content-Type", "image/png")], head)
        else:
            handler.send_body(404, b"not found", head=head)
        return True
    if label == "update":
        _update(handler, tail, q, head)
        return True
    if label in ("stat", "sl", "click"):
        # A log chunk (the support report) is taken with "OK".
        handler.send_body(200, b"OK" if label == "sl" else b"", [("DL-Server", "QWStat/1.0")], head)
        return True
    if hint:
        statupload.send(handler, 200, _xml_answer(hint, attrs).encode(), [("Content-Type", "text/xml")])
        return True
    if label == "oauth-ext" and tail.endswith("oauth2/token"):
        code = (json.loads(body or b"{}").get("code") or "")
        status, doc = (200, {"refresh_token": DEMO_REFRESH}) if code == DEMO_CODE else (400, {"code": 796})
        statupload.send(handler, status, json.dumps(doc).encode(), [("Content-Type", "application/json")])
        return True
    if label == "oauth" and tail == "token":
        token = urllib.parse.parse_qs(body.decode()).get("refresh_token", [""])[0]
        doc = {"access_token": DEMO_ACCESS, "expires_in": 7200} if token == DEMO_REFRESH else {"error_code": 5}
        statupload.send(handler, 200, json.dumps(doc).encode(), [("Content-Type", "application/json")])
        return True
    if label == "api" and tail == "catalog/v1/search":
        statupload.send(handler, 200, _search_answer(q.get("q", "")).encode(),
                        [("Content-Type", "application/json")])
        return True
    if label == "api" and tail == "quarrow/meta_xml/":
        code, text = _meta_xml(q.get("id", ""))
        statupload.send(handler, code, text.encode(), [("Content-Type", "text/xml")])
        return True
    if label == "api" and handler.command == "POST":
        statupload.send(handler, 200, b'{"status": "ok"}', [("Content-Type", "application/json")])
        return True
    if (label, tail) in (("auth", "mcssdc"), ("auth", "sdc"), ("api", "sdc")):
        statupload.send(handler, 302, b"", _cookie_chain(path))
        return True
    handler.send_body(404, b"not found", head=head)
    return True
