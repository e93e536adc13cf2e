"""scripted_imap.py DIR FIRST_PORT: IMAP servers that misbehave on purpose.

Each mode listens over TLS on its own port (from FIRST_PORT upwards) and appends
every line a client sends to DIR/<mode>.log, so tests can see what was sent:
  noexpunge   knows no UID EXPUNGE (answers BAD), otherwise plays along
  dies        closes the connection half-way through a FETCH answer
  silent      greets, then never answers
  wronghost   a certificate for wrong.example
  selfsigned  a certificate no authority vouches for
The ports are written to DIR/scripted.ready as MAIL_TEST_SCRIPTED_<MODE>_PORT lines.
"""
import os
import socket
import ssl
import sys
import threading
import time

DIR, FIRST = sys.argv[1], int(sys.argv[2])


def context(name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(DIR, name + ".pem"), os.path.join(DIR, name + ".key"))
    return ctx


BODY = b"From: a@example.org\r\nSubject: x\r\nMessage-ID: <x@example.org>\r\n\r\n" + b"y" * 4000


def play(mode, conn):
    log = open(os.path.join(DIR, mode + ".log"), "ab", buffering=0)
    f = conn.makefile("rb")
    conn.sendall(b"* OK [CAPABILITY IMAP4rev1 MOVE] scripted server ready\r\n")
    while True:
        line = f.readline()
        if not line:
            return
        log.write(line)
        if mode in ("silent", "wronghost", "selfsigned"):
            continue
        parts = line.rstrip(b"\r\n").split(b" ")
        tag, words = parts[0], b" ".join(parts[1:]).upper()
        if words.startswith(b"LOGOUT"):
            conn.sendall(b"* BYE bye\r\n" + tag + b" OK done\r\n")
            return
        if words.startswith(b"UID SEARCH"):
            found = b"7" if mode == "noexpunge" else b"1 2 3"
            conn.sendall(b"* SEARCH " + found + b"\r\n" + tag + b" OK done\r\n")
        elif words.startswith(b"UID FETCH") and mode == "dies":
            conn.sendall(b"* 1 FETCH (UID 3 FLAGS () BODY[] {%d}\r\n" % len(BODY) + BODY[:100])
            time.sleep(0.1)
            conn.shutdown(socket.SHUT_RDWR)
            return
        elif words.startswith(b"UID EXPUNGE") and mode == "noexpunge":
            conn.sendall(tag + b" BAD Error in IMAP command UID EXPUNGE: Unknown command\r\n")
        else:
            conn.sendall(tag + b" OK done\r\n")


def serve(mode, port, cert):
    ctx = context(cert)
    listener = socket.create_server(("127.0.0.1", port))
    while True:
        raw, _ = listener.accept()

        def run(raw=raw):
            try:
                with ctx.wrap_socket(raw, server_side=True) as conn:
                    play(mode, conn)
            except (ssl.SSLError, OSError):
                pass

        threading.Thread(target=run, daemon=True).start()


modes = [("noexpunge", "server"), ("dies", "server"), ("silent", "server"),
         ("wronghost", "wrong-host"), ("selfsigned", "self-signed")]
lines = []
port = FIRST
for mode, cert in modes:
    while True:
        try:
            socket.create_server(("127.0.0.1", port)).close()
            break
        except OSError:
            port += 1
    threading.Thread(target=serve, args=(mode, port, cert), daemon=True).start()
    lines.append(f"MAIL_TEST_SCRIPTED_{mode.upper()}_PORT={port}")
    port += 1
time.sleep(0.1)
with open(os.path.join(DIR, "scripted.tmp"), "w") as f:
    f.write("\n".join(lines) + "\n")
os.rename(os.path.join(DIR, "scripted.tmp"), os.path.join(DIR, "scripted.ready"))
threading.Event().wait()
