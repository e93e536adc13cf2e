"""smtp_peer.py DIR IMPLICIT_PORT STARTTLS_PORT JWT_KEY: aiosmtpd submission servers.

Both listeners require AUTH (LOGIN or PLAIN with alice/secret, or XOAUTH2 with
an HS256 JWT whose "sub" is the user, signed with JWT_KEY, base64) and only over
TLS. Every accepted message is stored in DIR/sink as N.eml (the bytes as
received) and N.json (the envelope: mail_from, rcpt_tos, login). Writes
DIR/smtp.ready when both listen.
"""
import base64
import hashlib
import hmac
import json
import os
import ssl
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

DIR, IMPLICIT, STARTTLS, KEY = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
SINK = os.path.join(DIR, "sink")
os.makedirs(SINK, exist_ok=True)
# alice, and the accounts of the sent-copy and window tests, whose IMAP side is Dovecot.
USERS = {"alice": "secret", "reply1": "secret", "push2": "secret", "gwin": "secret",
         "folders5": "secret",
         **{"sent%d" % n: "secret" for n in range(1, 5)}}
lock = threading.Lock()
counter = [0]


def b64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def jwt_subject(token):
    """The token's subject when its signature and expiry hold, else None."""
    try:
        head, body, mac = token.split(".")
        want = hmac.new(base64.b64decode(KEY), (head + "." + body).encode(), hashlib.sha256)
        if not hmac.compare_digest(want.digest(), b64url(mac)):
            return None
        claims = json.loads(b64url(body))
        return claims["sub"] if claims.get("exp", 0) > time.time() else None
    except Exception:
        return None


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and \
        USERS.get(auth_data.login.decode()) == auth_data.password.decode()
    return AuthResult(success=ok, handled=False)


class Sink:
    async def handle_DATA(self, server, session, envelope):
        with lock:
            counter[0] += 1
            n = counter[0]
        with open(os.path.join(SINK, "%d.eml" % n), "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(SINK, "%d.json" % n), "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": str(session.login_data)}, f)
        return "250 2.0.0 queued as %d" % n

    async def auth_XOAUTH2(self, server, args):
        if len(args) == 2:
            raw = base64.b64decode(args[1])
        else:
            raw = await server.challenge_auth("")
            if not isinstance(raw, bytes):
                return AuthResult(success=False, handled=False)
        fields = dict(p.split("=", 1) for p in raw.decode().split("\x01") if "=" in p)
        user, auth = fields.get("user", ""), fields.get("auth", "")
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        if jwt_subject(token) != user:
            return AuthResult(success=False, handled=False)
        return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b""))


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(DIR, "server.pem"), os.path.join(DIR, "server.key"))
    return ctx


common = dict(hostname="127.0.0.1", authenticator=authenticator, auth_required=True,
              data_size_limit=64 * 1024 * 1024)
# aiosmtpd counts only STARTTLS as TLS; the implicit listener is TLS from the start.
implicit = Controller(Sink(), port=IMPLICIT, ssl_context=context(), auth_require_tls=False,
                      **common)
upgrade = Controller(Sink(), port=STARTTLS, tls_context=context(), require_starttls=True,
                     auth_require_tls=True, **common)
implicit.start()
upgrade.start()
open(os.path.join(DIR, "smtp.ready"), "w").close()
threading.Event().wait()
