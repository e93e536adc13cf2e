"""select_cost.py PORT USER CA_FILE: how long the server itself takes to SELECT
INBOX in a fresh session, and again once the session has sent a LIST, as any
client that learns its folders does first. Each line gives the time seen on a
raw TLS socket and the time the server reports in its tagged answer.

Dovecot with maildir and its mailbox list index (the default) reads the whole
dovecot-uidlist again at every SELECT, NOOP or other mailbox sync of a session
that has listed: about 155 ms at 20,000 messages and 200 ms at 100,000, on
each resync. With mailbox_list_index = no it stays under a millisecond. That
time is the server's; the minimal client does not list, so it never pays it."""
import re
import socket
import ssl
import sys
import time

port, user, ca = int(sys.argv[1]), sys.argv[2], sys.argv[3]
context = ssl.create_default_context(cafile=ca)
sock = context.wrap_socket(socket.create_connection(("localhost", port)),
                           server_hostname="localhost")
pending = bytearray()
count = 0


def command(line):
    """Sends one command; its whole answer, up to and with its tagged line."""
    global count
    count += 1
    tag = b"s%d " % count
    sock.sendall(tag + line + b"\r\n")
    searched = 0
    while True:
        at = pending.find(b"\n" + tag, searched)
        if at >= 0:
            end = pending.find(b"\r\n", at + 1)
            if end >= 0:
                answer = bytes(pending[: end + 2])
                del pending[1 : end + 2]  # keep the leading newline
                return answer
        searched = max(0, len(pending) - 64)
        pending.extend(sock.recv(1 << 20))


while b"\r\n" not in pending:
    pending.extend(sock.recv(4096))
pending[:] = b"\n"
command(b"LOGIN " + user.encode() + b" secret")


def timed(label, line):
    start = time.monotonic()
    answer = command(line)
    elapsed = (time.monotonic() - start) * 1000
    said = re.search(rb"completed \(([0-9.]+) ", answer[-120:])
    server = f"{float(said.group(1)) * 1000:8.1f} ms" if said else "       ?"
    print(f"{label:22s} {elapsed:8.1f} ms  server says {server}")


timed("select, fresh session", b'SELECT "INBOX" (CONDSTORE)')
timed("select again", b'SELECT "INBOX" (CONDSTORE)')
command(b'LIST "" "*"')
timed("select after a LIST", b'SELECT "INBOX" (CONDSTORE)')
timed("select again", b'SELECT "INBOX" (CONDSTORE)')
command(b"LOGOUT")
