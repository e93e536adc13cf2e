"""server.py DIR PORT: the HTTPS peer: token endpoint, autoconfig documents,
DNS-over-HTTPS answers.

Routes are plain functions in ROUTES, keyed by (method, path), or in
PREFIX_ROUTES, keyed by (method, path prefix); each takes the request and
returns (status, content type, body[, headers]). The body is bytes, or a
Stream whose chunks are written as they are produced. Add a route by adding an
entry.
"""
import base64
import hashlib
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

DIR, PORT = sys.argv[1], int(sys.argv[2])
REQUESTS = {}  # client_id -> form bodies received, for tests that check the order
LOCK = threading.Lock()


def as_json(status, value):
    return status, "application/json", json.dumps(value).encode()


def pkce_matches(verifier, challenge):
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode() == challenge


def token(request):
    raw = request.body.decode()
    form = {k: v[0] for k, v in parse_qs(raw, keep_blank_values=True).items()}
    with LOCK:
        REQUESTS.setdefault(form.get("client_id", ""), []).append(raw)
    grant = form.get("grant_type")
    if grant == "authorization_code":
        # Test browsers send the PKCE challenge as the code, so the verifier can be checked.
        if not pkce_matches(form.get("code_verifier", ""), form.get("code", "")):
            return as_json(400, {"error": "invalid_grant", "error_description": "PKCE mismatch"})
        return as_json(200, {"access_token": "access-from-code", "refresh_token": "refresh-1",
                             "expires_in": 3600, "token_type": "Bearer"})
    if grant == "refresh_token":
        refresh = form.get("refresh_token", "")
        if refresh.startswith("good"):
            return as_json(200, {"access_token": "access-refreshed-" + refresh,
                                 "expires_in": 3599, "token_type": "Bearer"})
        if refresh.startswith("rotate"):
            return as_json(200, {"access_token": "access-rotated", "refresh_token": "rotated-2",
                                 "expires_in": 3599})
        return as_json(400, {"error": "invalid_grant"})
    return as_json(400, {"error": "unsupported_grant_type"})


def requests_seen(request):
    client = parse_qs(urlsplit(request.path).query).get("client_id", [""])[0]
    with LOCK:
        return as_json(200, REQUESTS.get(client, []))


import discovery_routes  # noqa: E402

ROUTES = {
    ("POST", "/token"): token,
    ("GET", "/requests"): requests_seen,
    ("POST", "/discovery-log"): discovery_routes.log_seen,
}
PREFIX_ROUTES = discovery_routes.PREFIX_ROUTES


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle_any(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        self.body = self.rfile.read(length) if length else b""
        path = urlsplit(self.path).path
        route = ROUTES.get((method, path))
        if route is None:
            route = next((r for (m, prefix), r in PREFIX_ROUTES.items()
                          if m == method and path.startswith(prefix)), None)
        answer = route(self) if route else (404, "text/plain", b"not found")
        status, kind, body = answer[:3]
        headers = answer[3] if len(answer) > 3 else {}
        self.send_response(status)
        self.send_header("Content-Type", kind)
        for name, value in headers.items():
            self.send_header(name, value)
        if isinstance(body, discovery_routes.Stream):
            self.stream(body)
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stream(self, body):
        if body.length is None:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(body.length))
        self.end_headers()
        sent = 0
        try:
            for chunk in body.chunks:
                self.wfile.write(chunk)
                sent += len(chunk)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        finally:
            body.done(sent)
            self.close_connection = True

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
server.daemon_threads = True
discovery_routes.start_plain_server(PORT)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(DIR, "server.pem"), os.path.join(DIR, "server.key"))
server.socket = ctx.wrap_socket(server.socket, server_side=True)
open(os.path.join(DIR, "ready"), "w").close()
server.serve_forever()
