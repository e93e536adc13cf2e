"""scripted_imap.py DIR FIRST_PORT: IMAP servers that misbehave on purpose.

Each mode listens over TLS on its own port (from FIRST_PORT upwards) and appends
every line a client sends to DIR/<mode>.log, so tests can see what was sent.
The ports are written to DIR/scripted.ready as MAIL_TEST_SCRIPTED_<MODE>_PORT
lines. MODES below is the table of cases; each names its certificate, its
greeting and what it does differently from a server that plays along.
"""
import os
import re
import socket
import ssl
import sys
import threading
import time

DIR, FIRST = sys.argv[1], int(sys.argv[2])
MB = 1024 * 1024
BIG_MB = int(os.environ.get("MAIL_SCRIPTED_BIG_MB", "4"))  # each bigbodies message, on the wire
OK_GREETING = b"* OK [CAPABILITY IMAP4rev1 MOVE] scripted server ready\r\n"


def context(name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(DIR, name + ".pem"), os.path.join(DIR, name + ".key"))
    return ctx


def message(uid, size=4000, subject=None):
    head = b"From: a@example.org\r\nSubject: %s\r\nMessage-ID: <x%d@example.org>\r\n\r\n" % (
        subject or b"Message %d" % uid, uid)
    return head + b"y" * max(0, size - len(head))


BODY = b"From: a@example.org\r\nSubject: x\r\nMessage-ID: <x@example.org>\r\n\r\n" + b"y" * 4000


def fetch(uid, body, flags=b"()"):
    return b"* %d FETCH (UID %d FLAGS %s BODY[] {%d}\r\n" % (uid, uid, flags, len(body)) + body + b")\r\n"


def requested(words):
    """The UIDs of "UID FETCH a,b,c ..." (ranges are not used by the client)."""
    return [int(u) for u in words.split(b" ")[2].split(b",") if u.isdigit()]


# --- what each case answers in place of a plain OK; None means "plays along" ---

def fetch_caseflags(conn, tag, words):
    for uid, flags in ((1, b"(\\SEEN)"), (2, b"(\\flagged \\Seen)"), (3, b"(\\Answered)")):
        conn.sendall(fetch(uid, message(uid), flags))


def fetch_oversized(conn, tag, words):
    # 3 MB sits over the 1 MB the test allows; the others must still arrive.
    conn.sendall(fetch(3, message(3)) + fetch(2, message(2, 3 * MB)) + fetch(1, message(1)))


def search_extras(conn, tag, words):
    conn.sendall(b"* SEARCH 0 +8 5 4294967296 7 007 abc\r\n")


def fetch_extras(conn, tag, words):
    out = fetch(7, message(7)) + fetch(5, message(5)) + fetch(5, message(5, subject=b"again"))
    out += b"* 9 FETCH (FLAGS (\\Seen) BODY[] {%d}\r\n" % len(BODY) + BODY + b")\r\n"
    out += fetch(0, message(0))
    for uid in range(100, 2100):
        out += fetch(uid, message(uid, 200))
    conn.sendall(out)


HUGE = 2000000  # messages in the mailbox; its full UID list is far over a line


def select_huge(conn, tag, words):
    conn.sendall(b"* %d EXISTS\r\n* OK [UIDNEXT %d] next\r\n" % (HUGE, HUGE + 1))


def search_huge(conn, tag, words):
    m = re.search(rb"UID (\d+):\*", words)
    first = int(m.group(1)) if m else 1
    conn.sendall(b"* SEARCH " + b" ".join(b"%d" % u for u in range(first, HUGE + 1)) + b"\r\n")


def fetch_by_request(conn, tag, words):
    conn.sendall(b"".join(fetch(uid, message(uid, 600)) for uid in requested(words)))


def logout_bye(conn, tag, words):
    conn.sendall(b"* BYE going away now\r\n")
    conn.shutdown(socket.SHUT_RDWR)
    return "closed"


def select_trickle(conn, tag, words):
    # One byte at a time, forever: every byte resets a plain inactivity limit.
    while True:
        for byte in b"* OK still thinking\r\n":
            conn.sendall(bytes([byte]))
            time.sleep(0.25)


def search_similar(conn, tag, words):
    conn.sendall(b"* SEARCH 5 9\r\n")


def fetch_similar(conn, tag, words):
    # IMAP's substring search found both; only UID 5 is exactly <1@x>.
    for uid, mid in ((5, b"<1@x>"), (9, b"<21@x>")):
        head = b"Message-ID: " + mid + b"\r\n\r\n"
        conn.sendall(b"* %d FETCH (UID %d BODY[HEADER.FIELDS (MESSAGE-ID)] {%d}\r\n" %
                     (uid, uid, len(head)) + head + b")\r\n")


def fetch_dies(conn, tag, words):
    conn.sendall(b"* 1 FETCH (UID 3 FLAGS () BODY[] {%d}\r\n" % len(BODY) + BODY[:100])
    time.sleep(0.1)
    conn.shutdown(socket.SHUT_RDWR)
    return "closed"


def expunge_refused(conn, tag, words):
    conn.sendall(tag + b" BAD Error in IMAP command UID EXPUNGE: Unknown command\r\n")
    return "answered"


def search_seven(conn, tag, words):
    conn.sendall(b"* SEARCH 7\r\n")


def fetch_seven_header(conn, tag, words):
    head = b"Message-ID: <x@example.org>\r\n\r\n"
    conn.sendall(b"* 1 FETCH (UID 7 BODY[HEADER.FIELDS (MESSAGE-ID)] {%d}\r\n" % len(head) +
                 head + b")\r\n")


def search_three(conn, tag, words):
    conn.sendall(b"* SEARCH 1 2 3\r\n")


def search_fifty(conn, tag, words):
    conn.sendall(b"* SEARCH " + b" ".join(b"%d" % u for u in range(1, 51)) + b"\r\n")


BIG = []


def big_message(uid):
    """A short text and a BIG_MB attachment in base64, as large mail usually is."""
    if not BIG:
        import base64
        data = base64.encodebytes(os.urandom(BIG_MB * MB * 3 // 4))
        BIG.append(data.replace(b"\n", b"\r\n"))
    head = (b"From: a@example.org\r\nSubject: Message %d\r\nMessage-ID: <big%d@example.org>\r\n"
            b"MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
            b"--b\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n"
            b"--b\r\nContent-Type: application/octet-stream; name=big.bin\r\n"
            b"Content-Disposition: attachment; filename=big.bin\r\n"
            b"Content-Transfer-Encoding: base64\r\n\r\n") % (uid, uid)
    return head + BIG[0] + b"--b--\r\n"


def fetch_big(conn, tag, words):
    for uid in requested(words):
        conn.sendall(fetch(uid, big_message(uid)))


def fetch_many_literals(conn, tag, words):
    # One response of 300 one-megabyte literals: only the response budget stops it.
    junk = b"x" * MB
    conn.sendall(b"* 1 FETCH (UID 1 FLAGS ()")
    for i in range(300):
        conn.sendall(b" BODY[%d] {%d}\r\n" % (i + 1, MB) + junk)
    conn.sendall(b" BODY[] {%d}\r\n" % len(BODY) + BODY + b")\r\n")


def fetch_flag_flood(conn, tag, words):
    flood = b"(\\Seen " + b" ".join(b"\\f%d" % i for i in range(90000)) + b")"
    for uid in requested(words):
        conn.sendall(fetch(uid, message(uid, 2000), flood))


FLOOD = []


def flag_flood():
    """A FLAGS list of about 8 MB on one line, far past any line a client reads."""
    if not FLOOD:
        FLOOD.append(b"(\\Seen " + b" ".join(b"\\f%d" % i for i in range(1000000)) + b")")
    return FLOOD[0]


def search_longline(conn, tag, words):
    conn.sendall(b"* SEARCH 11 12 13\r\n")


def fetch_longline(conn, tag, words):
    # UID 12 comes first in its answer, ahead of its 8 MB flag list.
    conn.sendall(fetch(13, message(13)) + fetch(12, message(12), flag_flood()) +
                 fetch(11, message(11)))


def search_longlate(conn, tag, words):
    conn.sendall(b"* SEARCH 21 22 23\r\n")


def fetch_longlate(conn, tag, words):
    # UID 22 comes only after its 8 MB flag list, and its body after that.
    body = message(22)
    late = b"* 2 FETCH (FLAGS %s UID 22 BODY[] {%d}\r\n" % (flag_flood(), len(body)) + body + b")\r\n"
    conn.sendall(fetch(23, message(23)) + late + fetch(21, message(21)))


# --- watching for new mail: IDLE renewed, refused or missing, NOOP polled ---

IDLE_GREETING = b"* OK [CAPABILITY IMAP4rev1 IDLE] scripted server ready\r\n"
NOIDLE_GREETING = b"* OK [CAPABILITY IMAP4rev1] scripted server ready\r\n"
IDLING = {}  # connection -> tag of its running IDLE, ended by the client's DONE
ROUNDS = {}  # connection -> how many IDLE or NOOP commands it sent


def select_three(conn, tag, words):
    conn.sendall(b"* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 4] next\r\n")


def idle_renewed(conn, tag, words):
    # The first IDLE hears nothing; the second hears a new message at once.
    ROUNDS[conn] = ROUNDS.get(conn, 0) + 1
    IDLING[conn] = tag
    conn.sendall(b"+ idling\r\n" + (b"* 4 EXISTS\r\n" if ROUNDS[conn] == 2 else b""))
    return "answered"


def idle_refused(conn, tag, words):
    conn.sendall(tag + b" NO [LIMIT] no idling here\r\n")
    return "answered"


def noop_growing(conn, tag, words):
    # Every other NOOP finds a message more.
    ROUNDS[conn] = ROUNDS.get(conn, 0) + 1
    conn.sendall(b"* %d EXISTS\r\n" % (3 + ROUNDS[conn] // 2))


def list_inbox(conn, tag, words):
    conn.sendall(b'* LIST () "/" INBOX\r\n')


def list_with_trash(conn, tag, words):
    conn.sendall(b'* LIST () "/" INBOX\r\n* LIST (\\Trash) "/" Trash\r\n')


created = set()


def create_noted(conn, tag, words):
    created.add(id(conn))


def create_refused(conn, tag, words):
    conn.sendall(tag + b" NO [NOPERM] not allowed to create mailboxes\r\n")
    return "answered"


def move_until_created(conn, tag, words):
    # The listing named Trash, but the mailbox is gone until it is made again.
    if id(conn) in created:
        return None
    conn.sendall(tag + b" NO [TRYCREATE] Mailbox doesn't exist: Trash\r\n")
    return "answered"


def select_searchlog(conn, tag, words):
    conn.sendall(b"* 3 EXISTS\r\n* OK [UIDVALIDITY 77] valid\r\n* OK [UIDNEXT 9] next\r\n")


def search_searchlog(conn, tag, words):
    conn.sendall(b"* SEARCH 4 8\r\n")


def search_badcharset(conn, tag, words):
    if b"CHARSET" in words.upper():
        conn.sendall(tag + b" NO [BADCHARSET (US-ASCII)] Unsupported charset\r\n")
        return "answered"
    conn.sendall(b"* SEARCH 4\r\n")


def fetch_searchlog(conn, tag, words):
    for uid in requested(words):
        head = (b"From: Ann <ann@example.org>\r\nSubject: Found %d\r\n"
                b"Message-ID: <found%d@example.org>\r\n\r\n") % (uid, uid)
        conn.sendall(b"* %d FETCH (UID %d FLAGS (\\Seen) BODY[HEADER] {%d}\r\n" %
                     (uid, uid, len(head)) + head + b")\r\n")


# Server folders without a role, on servers without LIST-STATUS (so Mail asks
# STATUS of each mailbox) and without MOVE (so a move is a copy and an expunge).
NOLISTSTATUS_GREETING = b"* OK [CAPABILITY IMAP4rev1 UIDPLUS] scripted server ready\r\n"
FOLDER_COUNTS = {b"INBOX": (b"7", b"2"), b"Receipts": (b"3", b"0"), b"Projects/2026": (b"4", b"4")}


def list_folders(conn, tag, words):
    conn.sendall(b'* LIST (\\HasChildren) "/" INBOX\r\n'
                 b'* LIST (\\Noselect \\HasChildren) "/" Projects\r\n'
                 b'* LIST () "/" Projects/2026\r\n'
                 b'* LIST () "/" Receipts\r\n'
                 b'* LIST () "/" Broken\r\n')


STATUS_ASKED = {}


def status_counts(conn, tag, words):
    # STATUS "name" (MESSAGES UNSEEN): Broken's fails, as a damaged mailbox's
    # would. The answers go only once all four selectable mailboxes were asked,
    # so a client that waits for each answer before asking again never hears.
    name = words.split(b" ")[1].strip(b'"')
    if name in FOLDER_COUNTS:
        messages, unseen = FOLDER_COUNTS[name]
        answer = b'* STATUS "%s" (MESSAGES %s UNSEEN %s)\r\n%s OK done\r\n' % (
            name, messages, unseen, tag)
    else:
        answer = tag + b" NO [SERVERBUG] Internal error occurred\r\n"
    asked = STATUS_ASKED.setdefault(id(conn), [])
    asked.append(answer)
    if len(asked) == 4:
        conn.sendall(b"".join(asked))
        asked.clear()
    return "answered"


# Capabilities after sign-in: one server lists them in LOGIN's OK and answers
# CAPABILITY with less (so a client that asks anyway loses SPECIAL-USE); the
# other lists them only when asked.
def login_with_caps(conn, tag, words):
    conn.sendall(tag + b" OK [CAPABILITY IMAP4rev1 SPECIAL-USE] signed in\r\n")
    return "answered"


def capability_bare(conn, tag, words):
    conn.sendall(b"* CAPABILITY IMAP4rev1\r\n" + tag + b" OK done\r\n")
    return "answered"


def capability_full(conn, tag, words):
    conn.sendall(b"* CAPABILITY IMAP4rev1 SPECIAL-USE\r\n" + tag + b" OK done\r\n")
    return "answered"


def list_special(conn, tag, words):
    attributes = b"\\Sent" if b"SPECIAL-USE" in words.upper() else b""
    conn.sendall(b'* LIST () "/" INBOX\r\n* LIST (%s) "/" Outbox\r\n' % attributes)


# A move on a server without MOVE whose original cannot be removed at first:
# the first \Deleted store drops the connection, the second is refused, later
# ones pass. COPY answers with COPYUID (RFC 4315), as UIDPLUS servers do.
VALIDITIES = {b"INBOX": 7, b"RECEIPTS": 9}
STORE_TRIES = [0]


def select_validity(conn, tag, words):
    name = words.split(b" ")[1].strip(b'"').upper()
    conn.sendall(b"* 1 EXISTS\r\n* OK [UIDVALIDITY %d] ok\r\n" % VALIDITIES.get(name, 1))


def fetch_placed(conn, tag, words):
    # The original is UID 5 of INBOX, its copy UID 41 of Receipts.
    for uid in requested(words):
        head = b"Message-ID: " + (b"<21@x>" if uid == 9 else b"<1@x>") + b"\r\n\r\n"
        conn.sendall(b"* 1 FETCH (UID %d BODY[HEADER.FIELDS (MESSAGE-ID)] {%d}\r\n" %
                     (uid, len(head)) + head + b")\r\n")


def copy_with_uid(conn, tag, words):
    conn.sendall(tag + b" OK [COPYUID 9 5 41] copied\r\n")
    return "answered"


def store_fails_twice(conn, tag, words):
    if b"+FLAGS.SILENT (\\DELETED)" not in words.upper():
        return None
    STORE_TRIES[0] += 1
    if STORE_TRIES[0] == 1:
        conn.shutdown(socket.SHUT_RDWR)
        return "closed"
    if STORE_TRIES[0] == 2:
        conn.sendall(tag + b" NO [SERVERBUG] cannot change flags now\r\n")
        return "answered"
    return None


# The kept command connection never lists: a connection that sent LIST may
# only ask STATUS of the listed mailboxes and log out, as the short listing
# connection does. Anything else it sends is refused and noted in the log.
LISTED = set()
AFTER_LIST = b"* SENT AFTER LIST ON THE SAME CONNECTION: "


def list_kept_apart(conn, tag, words):
    LISTED.add(id(conn))
    conn.sendall(b'* LIST () "/" INBOX\r\n* LIST (\\Sent) "/" Sent\r\n* LIST () "/" Receipts\r\n')


def status_at_once(conn, tag, words):
    name = words.split(b" ")[1].strip(b'"')
    conn.sendall(b'* STATUS "%s" (MESSAGES 1 UNSEEN 0)\r\n' % name)


# A sent copy filed, then the connection drops while the message it answers
# is marked \Answered: the first such store hangs up, later ones pass.
ANSWERED_TRIES = [0]


def list_sent(conn, tag, words):
    conn.sendall(b'* LIST () "/" INBOX\r\n* LIST (\\Sent) "/" Sent\r\n')


def store_answered_drops(conn, tag, words):
    if b"\\ANSWERED" not in words.upper():
        return None
    ANSWERED_TRIES[0] += 1
    if ANSWERED_TRIES[0] == 1:
        conn.shutdown(socket.SHUT_RDWR)
        return "closed"
    return None


# mode: (certificate, greeting, {command word: handler}); "silent" reads and never answers.
MODES = {
    "noexpunge": ("server", OK_GREETING, {b"UID SEARCH": search_seven, b"UID FETCH": fetch_seven_header,
                                          b"UID EXPUNGE": expunge_refused}),
    "dies": ("server", OK_GREETING, {b"UID SEARCH": search_three, b"UID FETCH": fetch_dies}),
    "silent": ("server", OK_GREETING, "silent"),
    "wronghost": ("wrong-host", OK_GREETING, "silent"),
    "selfsigned": ("self-signed", OK_GREETING, "silent"),
    "caseflags": ("server", OK_GREETING, {b"UID SEARCH": search_three, b"UID FETCH": fetch_caseflags}),
    "oversized": ("server", OK_GREETING, {b"UID SEARCH": search_three, b"UID FETCH": fetch_oversized}),
    "extras": ("server", OK_GREETING, {b"UID SEARCH": search_extras, b"UID FETCH": fetch_extras}),
    "huge": ("server", OK_GREETING, {b"SELECT": select_huge, b"UID SEARCH": search_huge,
                                     b"UID FETCH": fetch_by_request}),
    "preauth": ("server", b"* PREAUTH [CAPABILITY IMAP4rev1] signed in already\r\n",
                {b"LOGIN": lambda c, t, w: c.sendall(t + b" NO already signed in\r\n") or "answered"}),
    "logindisabled": ("server", b"* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=XOAUTH2] ready\r\n",
                      {b"LOGIN": lambda c, t, w: c.sendall(t + b" NO not here\r\n") or "answered"}),
    "capabilitybad": ("server", b"* OK scripted server ready\r\n",
                      {b"CAPABILITY": lambda c, t, w: c.sendall(t + b" BAD unknown command\r\n") or "answered"}),
    "longline": ("server", OK_GREETING, {b"UID SEARCH": search_longline, b"UID FETCH": fetch_longline}),
    "longlate": ("server", OK_GREETING, {b"UID SEARCH": search_longlate, b"UID FETCH": fetch_longlate}),
    "byegreeting": ("server", b"* BYE too many connections from your address\r\n", "silent"),
    "byelogout": ("server", OK_GREETING, {b"UID SEARCH": search_three, b"UID FETCH": fetch_by_request,
                                          b"LOGOUT": logout_bye}),
    "trickle": ("server", OK_GREETING, {b"SELECT": select_trickle}),
    "similarids": ("server", OK_GREETING, {b"UID SEARCH": search_similar, b"UID FETCH": fetch_similar}),
    # Moves to Trash: a server with no Trash, one whose Trash went since it was
    # listed, and one that refuses to create any mailbox.
    "notrash": ("server", OK_GREETING, {b"LIST": list_inbox, b"UID SEARCH": search_similar,
                                        b"UID FETCH": fetch_similar}),
    "trycreate": ("server", OK_GREETING, {b"LIST": list_with_trash, b"UID SEARCH": search_similar,
                                          b"UID FETCH": fetch_similar, b"CREATE": create_noted,
                                          b"UID MOVE": move_until_created}),
    "refusecreate": ("server", OK_GREETING, {b"LIST": list_inbox, b"UID SEARCH": search_similar,
                                             b"UID FETCH": fetch_similar, b"CREATE": create_refused}),
    # Records how a search's words are framed (quoted strings or literals).
    "searchlog": ("server", OK_GREETING, {b"SELECT": select_searchlog, b"UID SEARCH": search_searchlog,
                                          b"UID FETCH": fetch_searchlog}),
    # Knows no charset but US-ASCII, as some older servers.
    "badcharset": ("server", OK_GREETING, {b"SELECT": select_searchlog, b"UID SEARCH": search_badcharset,
                                           b"UID FETCH": fetch_searchlog}),
    "statusfail": ("server", NOLISTSTATUS_GREETING, {b"LIST": list_folders, b"STATUS": status_counts}),
    "nomove": ("server", NOLISTSTATUS_GREETING, {b"LIST": list_folders, b"STATUS": status_counts,
                                                 b"UID SEARCH": search_similar, b"UID FETCH": fetch_similar}),
    "listapart": ("server", NOLISTSTATUS_GREETING, {b"LIST": list_kept_apart, b"STATUS": status_at_once,
                                                   b"UID SEARCH": search_similar, b"UID FETCH": fetch_similar}),
    "copyhalf": ("server", NOLISTSTATUS_GREETING, {b"LIST": list_folders, b"STATUS": status_counts,
                                                  b"SELECT": select_validity, b"UID SEARCH": search_similar,
                                                  b"UID FETCH": fetch_placed, b"UID COPY": copy_with_uid,
                                                  b"UID STORE": store_fails_twice}),
    "nouidplus": ("server", NOIDLE_GREETING, {b"LIST": list_folders, b"STATUS": status_counts,
                                              b"UID SEARCH": search_similar, b"UID FETCH": fetch_similar}),
    # INBOX renumbered since the cache knew it: UIDVALIDITY 8, not 7.
    "renumbered": ("server", OK_GREETING, {b"SELECT": lambda c, t, w: c.sendall(
                       b"* 1 EXISTS\r\n* OK [UIDVALIDITY 8] renumbered\r\n"), b"UID FETCH": fetch_by_request}),
    "markdrop": ("server", NOLISTSTATUS_GREETING, {b"LIST": list_sent, b"STATUS": status_at_once,
                                                  b"UID SEARCH": search_similar, b"UID FETCH": fetch_similar,
                                                  b"UID STORE": store_answered_drops}),
    "logincaps": ("server", b"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n",
                  {b"LOGIN": login_with_caps, b"CAPABILITY": capability_bare, b"LIST": list_special}),
    "loginbare": ("server", b"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n",
                  {b"CAPABILITY": capability_full, b"LIST": list_special}),
    # Large data for bench/imap/memory_bench.sh; the tests leave them alone.
    "bigbodies": ("server", OK_GREETING, {b"UID SEARCH": search_fifty, b"UID FETCH": fetch_big}),
    "manyliterals": ("server", OK_GREETING, {b"UID SEARCH": search_three, b"UID FETCH": fetch_many_literals}),
    "flagflood": ("server", OK_GREETING, {b"UID SEARCH": search_fifty, b"UID FETCH": fetch_flag_flood}),
    "idler": ("server", IDLE_GREETING, {b"SELECT": select_three, b"IDLE": idle_renewed}),
    "idlerefused": ("server", IDLE_GREETING, {b"SELECT": select_three, b"IDLE": idle_refused,
                                              b"NOOP": noop_growing}),
    "noidle": ("server", NOIDLE_GREETING, {b"SELECT": select_three, b"IDLE": idle_refused,
                                           b"NOOP": noop_growing}),
}


def play(mode, conn):
    cert, greeting, handlers = MODES[mode]
    log = open(os.path.join(DIR, mode + ".log"), "ab", buffering=0)
    LISTED.discard(id(conn))  # an id a closed connection had may come again
    f = conn.makefile("rb")
    conn.sendall(greeting)
    if greeting.startswith(b"* BYE"):
        conn.shutdown(socket.SHUT_RDWR)
        return
    while True:
        line = f.readline()
        if not line:
            return
        log.write(line)
        # A synchronising literal: ask for its bytes, then read on to the
        # command's end, so the handler sees the whole command.
        while (literal := re.search(rb"\{(\d+)\}\r\n$", line)) and handlers != "silent":
            conn.sendall(b"+ go ahead\r\n")
            data = f.read(int(literal.group(1)))
            rest = f.readline()
            log.write(data + rest)
            line = line[:literal.start()] + b"{" + literal.group(1) + b"}" + data + rest
        if handlers == "silent":
            continue
        parts = line.rstrip(b"\r\n").split(b" ")
        tag, words = parts[0], b" ".join(parts[1:])
        if conn in IDLING and tag.upper() == b"DONE":
            conn.sendall(IDLING.pop(conn) + b" OK IDLE terminated\r\n")
            continue
        upper = words.upper()
        if id(conn) in LISTED and not upper.startswith((b"STATUS", b"LOGOUT")):
            log.write(AFTER_LIST + line)
            conn.sendall(tag + b" NO [CLIENTBUG] this connection has listed already\r\n")
            continue
        handler = next((h for word, h in handlers.items() if upper.startswith(word)), None)
        outcome = handler(conn, tag, words) if handler else None
        if outcome == "closed":
            return
        if outcome == "answered":
            continue
        if upper.startswith(b"LOGOUT"):
            conn.sendall(b"* BYE bye\r\n" + tag + b" OK done\r\n")
            return
        conn.sendall(tag + b" OK done\r\n")


def serve(mode, listener):
    ctx = context(MODES[mode][0])
    while True:
        raw, _ = listener.accept()

        def run(raw=raw):
            try:
                with ctx.wrap_socket(raw, server_side=True) as conn:
                    play(mode, conn)
            except (ssl.SSLError, OSError):
                pass

        threading.Thread(target=run, daemon=True).start()


lines = []
port = FIRST
for mode in MODES:
    while True:
        try:
            listener = socket.create_server(("127.0.0.1", port))
            break
        except OSError:
            port += 1
    threading.Thread(target=serve, args=(mode, listener), daemon=True).start()
    lines.append(f"MAIL_TEST_SCRIPTED_{mode.upper()}_PORT={port}")
    port += 1
with open(os.path.join(DIR, "scripted.tmp"), "w") as f:
    f.write("\n".join(lines) + "\n")
os.rename(os.path.join(DIR, "scripted.tmp"), os.path.join(DIR, "scripted.ready"))
threading.Event().wait()
