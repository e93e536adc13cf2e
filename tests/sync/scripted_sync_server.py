"""scripted_sync_server.py CERT_DIR MODE PORT_FILE: one IMAP mailbox, INBOX
with UIDs 1 to 3, served over TLS by a server that misbehaves as MODE says.
Writes its port to PORT_FILE and each command's verb, a line each, to
PORT_FILE.commands; serves one connection at a time until killed.
The second session (a resync) differs from the first in every mode: UID 2 has
become seen.

Modes:
  backwards  HIGHESTMODSEQ 100, then 40: the server's counter went backwards
  zero       CONDSTORE announced, yet HIGHESTMODSEQ 0 both times
  flood      the resync's SELECT sends over a million VANISHED (EARLIER) ranges,
             none of them a UID the client has
  badmessage the first fetch answers UID 2 with an unreadable envelope and no body
  alwaysbad  every session answers UID 2 so
  bigbodies  50 messages, each with an attachment of MAIL_SYNC_BIG_MB megabytes
  interleave 30 messages; header fetches are taken two at a time and answered
             mixed, the second's tagged OK first, as a server working on both
             at once may (the client must pipeline them in pairs; only the
             last, down to UID 1, may come alone)
"""
import os
import re
from select import select as readable_within
import socket
import ssl
import sys

cert_dir, mode, port_file = sys.argv[1:4]
CAPS = b"IMAP4rev1 ENABLE CONDSTORE QRESYNC"
sessions = 0
BIG_MB = int(os.environ.get("MAIL_SYNC_BIG_MB", "6"))
COUNT = {"bigbodies": 50, "interleave": 30}.get(sys.argv[2], 3)
BIG = []


def body(uid):
    if mode == b"bigbodies":
        if not BIG:
            import base64
            data = base64.encodebytes(os.urandom(BIG_MB * 1024 * 1024 * 3 // 4))
            BIG.append(data.replace(b"\n", b"\r\n"))
        return (b"From: Scripted <s@example.org>\r\nSubject: Scripted %d\r\n"
                b"MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                b"--b\r\nContent-Type: text/plain\r\n\r\nText of %d.\r\n--b\r\n"
                b"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                b"filename=big.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n" % (uid, uid)
                + BIG[0] + b"--b--\r\n")
    return (b"From: Scripted <s@example.org>\r\nSubject: Scripted %d\r\n"
            b"Message-ID: <s%d@example.org>\r\n\r\nText of %d.\r\n" % (uid, uid, uid))


def envelope(uid):
    return (b'("Tue, 2 Jan 2024 10:00:00 +0000" "Scripted %d" (("Scripted" NIL "s" "example.org")) '
            b'NIL NIL NIL NIL NIL NIL "<s%d@example.org>")' % (uid, uid))


def in_set(uid, text):
    for part in text.split(b","):
        lo, _, hi = part.partition(b":")
        lo = int(lo) if lo != b"*" else COUNT
        hi = (int(hi) if hi != b"*" else COUNT) if hi else lo
        if min(lo, hi) <= uid <= max(lo, hi):
            return True
    return False


def modseq():
    if mode == b"backwards":
        return 100 if sessions == 1 else 40
    if mode == b"zero":
        return 0
    return 100 * sessions


def flags(uid):
    return b"(\\Seen)" if uid == 2 and sessions > 1 else b"()"


def fetch_answers(words):
    """The untagged answers to a UID FETCH, one per message."""
    sent = []

    class Collect:
        def sendall(self, data):
            if data:
                sent.append(data)

    fetch(Collect(), words)
    return sent


def asks_headers(items):
    """Whether a UID FETCH asks for the headers, in the client's current form
    (the header fields themselves) or its older one (ENVELOPE). Either is
    answered with an ENVELOPE, which the client must still read."""
    return b"ENVELOPE" in items or b"HEADER.FIELDS (DATE" in items


def fetch(conn, words):
    uid_set, items = words[2], b" ".join(words[3:]).upper()
    out = []
    for uid in range(1, COUNT + 1):
        if not in_set(uid, uid_set):
            continue
        parts = b"UID %d FLAGS %s MODSEQ (%d)" % (uid, flags(uid), max(modseq(), 1))
        if asks_headers(items):
            if uid == 2 and (mode == b"alwaysbad" or (mode == b"badmessage" and sessions == 1)):
                out.append(b"* 2 FETCH (UID 2 FLAGS () ENVELOPE \"unreadable\" BODY[] NIL)\r\n")
                continue
            refs = b"References: \r\n\r\n"
            parts += b" INTERNALDATE \"02-Jan-2024 10:00:00 +0000\" RFC822.SIZE %d ENVELOPE %s" % (
                len(body(uid)), envelope(uid))
            parts += b" BODY[HEADER.FIELDS (REFERENCES)] {%d}\r\n%s" % (len(refs), refs)
        if b"BODY.PEEK[]" in items:
            parts += b" BODY[] {%d}\r\n%s" % (len(body(uid)), body(uid))
        conn.sendall(b"".join(out) + b"* %d FETCH (%s)\r\n" % (uid, parts))
        out = []
    conn.sendall(b"".join(out))


def select(conn):
    if mode == b"flood" and sessions > 1:
        line = b",".join(b"%d:%d" % (n, n + 1) for n in range(1000, 4000, 3))
        for _ in range(1100):
            conn.sendall(b"* VANISHED (EARLIER) " + line + b"\r\n")
    conn.sendall(b"* %d EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT %d] ok\r\n"
                 b"* OK [HIGHESTMODSEQ %d] ok\r\n" % (COUNT, COUNT + 1, modseq()))


class Lines:
    """Lines from the connection, with a read that can give up after a wait
    and leave what follows intact (a file object's cannot)."""

    def __init__(self, conn):
        self.conn, self.buffer = conn, b""

    def readline(self, wait=None):
        while b"\n" not in self.buffer:
            if wait is not None and not self.conn.pending():
                if not readable_within([self.conn], [], [], wait)[0]:
                    return None
            data = self.conn.recv(65536)
            if not data:
                line, self.buffer = self.buffer, b""
                return line
            self.buffer += data
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line + b"\n"

    def __iter__(self):
        while True:
            line = self.readline()
            if not line:
                return
            yield line


def play(conn):
    global sessions
    sessions += 1
    conn.sendall(b"* OK [CAPABILITY " + CAPS + b"] scripted\r\n")
    reader = Lines(conn)
    for line in reader:
        words = line.rstrip(b"\r\n").split(b" ")
        tag, verb = words[0], words[1].upper() if len(words) > 1 else b""
        if verb == b"UID" and len(words) > 2:
            verb = b"UID " + words[2].upper()
            words = [tag] + words[2:]
        with open(port_file + ".commands", "ab") as log:
            log.write(verb + b"\n")
        if verb == b"CAPABILITY":
            conn.sendall(b"* CAPABILITY " + CAPS + b"\r\n")
        elif verb == b"LIST":
            conn.sendall(b'* LIST () "/" INBOX\r\n')
        elif verb == b"SELECT":
            select(conn)
        elif verb == b"UID FETCH" and mode == b"interleave" and asks_headers(line.upper()):
            first = fetch_answers(words)
            # A client pipelines the next fetch at once. Only its last batch,
            # the oldest messages down to UID 1, may come alone: answered
            # alone when nothing follows it within a few seconds.
            last = re.match(rb"1(:|$)", words[2]) is not None
            second = reader.readline(wait=3 if last else None)
            if second is None:
                conn.sendall(b"".join(first))
            else:
                second = second.rstrip(b"\r\n").split(b" ")
                answers = fetch_answers([second[0]] + second[2:])
                half = len(first) // 2
                conn.sendall(b"".join(first[:half] + answers + first[half:]))
                conn.sendall(second[0] + b" OK done\r\n")
        elif verb == b"UID FETCH":
            fetch(conn, words)
        elif verb == b"LOGOUT":
            conn.sendall(b"* BYE bye\r\n" + tag + b" OK bye\r\n")
            return
        conn.sendall(tag + b" OK done\r\n")


ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(cert_dir, "server.pem"), os.path.join(cert_dir, "server.key"))
mode = mode.encode()
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
with open(port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
while True:
    raw, _ = listener.accept()
    try:
        with ctx.wrap_socket(raw, server_side=True) as conn:
            play(conn)
    except (OSError, ssl.SSLError):
        pass
