"""scripted_smtp.py DIR FIRST_PORT: SMTP servers that misbehave on purpose.

One table row per mode; each listens on its own port (FIRST_PORT upwards) and
appends every line a client sends, before and after TLS, to DIR/<mode>.log:
  nostarttls   plain EHLO answer without STARTTLS
  injection    answers STARTTLS with "220" and an injected "250" in one packet
  preinjection sends "220" for STARTTLS ahead, right after its EHLO answer
  dropdata     STARTTLS and AUTH play along; the connection drops in mid-DATA
  wronghost    STARTTLS with a certificate for wrong.example
  selfsigned   STARTTLS with a certificate nobody vouches for
  busy         greets with "554" (no service here) and hangs up
  slowehlo     answers EHLO a byte every half second, about 25 s in all: each
               byte comes well within any inactivity limit
Ports go to DIR/scripted.ready as MAIL_TEST_SMTP_<MODE>_PORT lines.
"""
import os
import socket
import ssl
import sys
import threading
import time

DIR, FIRST = sys.argv[1], int(sys.argv[2])

# mode: (certificate for STARTTLS or None, offers STARTTLS, injects after 220)
MODES = {
    "nostarttls": ("server", False, False),
    "injection": ("server", True, True),
    "preinjection": ("server", True, False),
    "dropdata": ("server", True, False),
    "wronghost": ("wrong-host", True, False),
    "selfsigned": ("self-signed", True, False),
    "busy": ("server", False, False),
    "slowehlo": ("server", False, False),
}


def context(name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(DIR, name + ".pem"), os.path.join(DIR, name + ".key"))
    return ctx


def play(mode, conn):
    cert, offers, injects = MODES[mode]
    log = open(os.path.join(DIR, mode + ".log"), "ab", buffering=0)
    f = conn.makefile("rb")
    if mode == "busy":
        conn.sendall(b"554 no SMTP service here\r\n")
        return
    conn.sendall(b"220 scripted ESMTP\r\n")
    while True:
        line = f.readline()
        if not line:
            return
        log.write(line)
        word = line.strip().upper()
        if word.startswith(b"EHLO") and mode == "slowehlo":
            for byte in b"250-scripted\r\n250-PIPELINING\r\n250 AUTH LOGIN PLAIN\r\n":
                conn.sendall(bytes([byte]))
                time.sleep(0.5)
        elif word.startswith(b"EHLO"):
            extra = b"250-STARTTLS\r\n" if offers and not isinstance(conn, ssl.SSLSocket) else b""
            ahead = b"220 go ahead\r\n" if mode == "preinjection" and extra else b""
            conn.sendall(b"250-scripted\r\n" + extra + b"250 AUTH LOGIN PLAIN\r\n" + ahead)
        elif word == b"STARTTLS" and offers:
            conn.sendall(b"220 go ahead\r\n" + (b"250 injected\r\n" if injects else b""))
            try:
                conn = context(cert).wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                return
            f = conn.makefile("rb")
        elif word.startswith(b"AUTH LOGIN"):
            conn.sendall(b"334 VXNlcm5hbWU6\r\n")
            log.write(f.readline())
            conn.sendall(b"334 UGFzc3dvcmQ6\r\n")
            log.write(f.readline())
            conn.sendall(b"235 ok\r\n")
        elif word == b"DATA":
            conn.sendall(b"354 go on\r\n")
            f.read(1000)  # part of the message, then the line goes dead
            conn.shutdown(socket.SHUT_RDWR)
            conn.close()
            return
        elif word == b"QUIT":
            conn.sendall(b"221 bye\r\n")
            return
        else:
            conn.sendall(b"250 ok\r\n")


def serve(mode, listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=lambda: guarded(mode, conn), daemon=True).start()


def guarded(mode, conn):
    try:
        play(mode, conn)
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


lines = []
port = FIRST
for mode in MODES:
    while True:
        listener = socket.socket()
        try:
            listener.bind(("127.0.0.1", port))
            break
        except OSError:
            port += 1
    listener.listen(8)
    lines.append("MAIL_TEST_SMTP_%s_PORT=%d" % (mode.upper(), port))
    threading.Thread(target=serve, args=(mode, listener), daemon=True).start()
    port += 1
with open(os.path.join(DIR, "scripted.ready"), "w") as out:
    out.write("\n".join(lines) + "\n")
threading.Event().wait()
