"""Provider discovery routes of the HTTPS peer: autoconfig documents per test
domain and candidate, DNS-over-HTTPS JSON answers, and a plain-HTTP server that
the insecure redirect points at (a client that followed it would get a
document, so a refusal is visible).

Candidates are /ac1/DOMAIN/..., /ac2/DOMAIN/... and /ispdb/v1.1/DOMAIN; every
request is logged per domain and served by DOCUMENTS[(candidate, domain)] or
answered 404.
"""
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOCK = threading.Lock()
SEEN = {}  # domain or resolver -> list of "candidate?query" strings, in arrival order
STREAMS = {}  # name -> {"sent": bytes written, "done": bool}
PLAIN = {"port": 0, "hits": 0}
HTTPS_PORT = [0]

# One megabyte-sized piece of the 50 MB document, made once.
FILLER = b"<!-- " + b"x" * (1024 * 1024 - 10) + b" -->\n"
LARGE_CHUNKS = 50


class Stream:
    """A body written chunk by chunk: `length` None means until close."""

    def __init__(self, name, chunks, length=None):
        self.name, self.chunks, self.length = name, chunks, length
        with LOCK:
            STREAMS[name] = {"sent": 0, "done": False}

    def done(self, sent):
        with LOCK:
            STREAMS[self.name] = {"sent": sent, "done": True}


def document(imap_host, smtp_host, *, name="Example Mail", imap_socket="SSL",
             smtp_socket="STARTTLS", imap_port=993, smtp_port=587,
             imap_auth="password-cleartext", incoming_type="imap"):
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<clientConfig version="1.1">
  <emailProvider id="example">
    <domain>example</domain>
    <displayName>{name}</displayName>
    <!-- the incoming server users should choose -->
    <incomingServer type="{incoming_type}">
      <hostname>{imap_host}</hostname>
      <port>{imap_port}</port>
      <socketType>{imap_socket}</socketType>
      <authentication>{imap_auth}</authentication>
      <username>%EMAILADDRESS%</username>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>{smtp_host}</hostname>
      <port>{smtp_port}</port>
      <socketType>{smtp_socket}</socketType>
      <authentication>password-cleartext</authentication>
      <username>%EMAILADDRESS%</username>
    </outgoingServer>
  </emailProvider>
</clientConfig>
""".encode()


def xml(body):
    return 200, "application/xml", body


def large(_request):
    def chunks():
        yield document("imap.large.test", "smtp.large.test")[:-len(b"</clientConfig>\n")]
        for _ in range(LARGE_CHUNKS):
            yield FILLER
        yield b"</clientConfig>\n"
    return 200, "application/xml", Stream("large.test", chunks())


def never_finishes(name):
    def route(_request):
        def chunks():
            yield document(f"imap.{name}", f"smtp.{name}")[:100]
            # Stays silent until the client gives up (or a minute passes).
            time.sleep(60)
        return 200, "application/xml", Stream(name, chunks(), length=2000)
    return route


def insecure_redirect(_request):
    return 302, "text/plain", b"moved", {
        "Location": f"http://127.0.0.1:{PLAIN['port']}/mail/config-v1.1.xml"}


def secure_redirect(_request):
    return 302, "text/plain", b"moved", {
        "Location": f"https://localhost:{HTTPS_PORT[0]}/ac1/good.test/mail/config-v1.1.xml"}


def not_found(_request):
    return 404, "text/plain", b"not found"


DOCUMENTS = {
    ("ac1", "good.test"): lambda r: xml(document(
        "imap.good.test", "smtp.good.test", name="Good &amp; Proper Mail", imap_auth="OAuth2")),
    ("ispdb", "ispdb.test"): lambda r: xml(document("imap.ispdb.test", "smtp.ispdb.test")),
    ("ac1", "pop3.test"): lambda r: xml(document(
        "pop.pop3.test", "smtp.pop3.test", incoming_type="pop3", imap_port=995)),
    ("ac2", "pop3.test"): lambda r: xml(document("imap.pop3-fallback.test", "smtp.pop3.test")),
    ("ac1", "plain.test"): lambda r: xml(document(
        "imap.plain.test", "smtp.plain.test", imap_socket="plain", smtp_socket="plain",
        imap_port=143, smtp_port=25)),
    ("ac1", "large.test"): large,
    ("ac2", "large.test"): lambda r: xml(document("imap.after-large.test", "smtp.large.test")),
    ("ac1", "slow.test"): never_finishes("slow.test"),
    ("ac2", "slow.test"): lambda r: xml(document("imap.after-slow.test", "smtp.slow.test")),
    ("ac1", "stall.test"): never_finishes("stall.test"),
    ("ac2", "stall.test"): never_finishes("stall.test"),
    ("ispdb", "stall.test"): never_finishes("stall.test"),
    ("ac1", "redirect.test"): insecure_redirect,
    ("ac2", "redirect.test"): secure_redirect,
    ("ac1", "html.test"): lambda r: (200, "text/html", b"<html><body>Welcome</body></html>"),
    ("ac2", "html.test"): lambda r: (500, "application/xml", document("imap.x", "smtp.x")),
}


def remember(key, entry):
    with LOCK:
        SEEN.setdefault(key, []).append(entry)


def autoconfig(request):
    parts = urlsplit(request.path)
    pieces = parts.path.strip("/").split("/")
    candidate = pieces[0]
    domain = pieces[2] if candidate == "ispdb" and len(pieces) > 2 else (
        pieces[1] if len(pieces) > 1 else "")
    remember(domain, f"{candidate}?{parts.query}")
    remember(domain + ":agent", request.headers.get("User-Agent", ""))
    return DOCUMENTS.get((candidate, domain), not_found)(request)


# MX answers by domain: a record of another type, an unknown exchanger of
# better preference (whose name ends in "me.com" without being iCloud's),
# and Fastmail's exchanger.
MX_ANSWERS = {
    "mx.test": [
        {"name": "mx.test.", "type": 5, "TTL": 300, "data": "1 aspmx.l.google.com."},
        {"name": "mx.test.", "type": 15, "TTL": 300, "data": "20 in2-smtp.messagingengine.com."},
        {"name": "mx.test.", "type": 15, "TTL": 300, "data": " 5 mail.acme.com. "},
        {"name": "mx.test.", "type": 15, "TTL": 300, "data": "10 in1-smtp.messagingengine.com."},
    ],
    "order.test": [],
    "stall.test": [{"name": "stall.test.", "type": 15, "TTL": 300, "data": "1 aspmx.l.google.com."}],
}


def dns_json(request):
    parts = urlsplit(request.path)
    resolver = parts.path
    remember(resolver, parts.query)
    if resolver.startswith("/dns/fail/"):
        return 500, "text/plain", b"resolver broken"
    if request.headers.get("accept") != "application/dns-json":
        return 415, "text/plain", b"ask for application/dns-json"
    query = parse_qs(parts.query)
    name = query.get("name", [""])[0]
    if query.get("type") != ["MX"]:
        return 400, "text/plain", b"MX only"
    answer = {"Status": 0, "Question": [{"name": name + ".", "type": 15}]}
    if MX_ANSWERS.get(name):
        answer["Answer"] = MX_ANSWERS[name]
    return 200, "application/dns-json", json.dumps(answer).encode()


def log_seen(request):
    key = parse_qs(urlsplit(request.path).query).get("key", [""])[0]
    with LOCK:
        value = {"requests": SEEN.get(key, []), "stream": STREAMS.get(key),
                 "plain_hits": PLAIN["hits"]}
    return 200, "application/json", json.dumps(value).encode()


PREFIX_ROUTES = {
    ("GET", "/ac1/"): autoconfig,
    ("GET", "/ac2/"): autoconfig,
    ("GET", "/ispdb/"): autoconfig,
    ("GET", "/dns/"): dns_json,
}


class PlainHandler(BaseHTTPRequestHandler):
    """Plain HTTP: serves a document a client must never take."""

    def do_GET(self):
        with LOCK:
            PLAIN["hits"] += 1
        body = document("imap.insecure.test", "smtp.insecure.test")
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_plain_server(https_port):
    HTTPS_PORT[0] = https_port
    # Port 0: the system picks a free one, so parallel peers never collide.
    plain = ThreadingHTTPServer(("127.0.0.1", 0), PlainHandler)
    plain.daemon_threads = True
    PLAIN["port"] = plain.server_address[1]
    threading.Thread(target=plain.serve_forever, daemon=True).start()
