"""other_client.py PORT USER ACTION [ARGS]: another mail client acting on the
Dovecot peer while the tests' client is away, and a second view of a mailbox.

Actions:
  reset MAILBOX N     expunges every message and appends N, the odd ones seen
  change MAILBOX      marks message 2 seen and message 4 flagged, takes the
                      seen mark off message 5, expunges messages 7 and 8, and
                      appends one message (message sequence numbers)
  recreate MAILBOX N  deletes the mailbox, creates it again and appends N
                      messages (a new UIDVALIDITY)
  state MAILBOX       prints {"uidvalidity": n, "messages": {uid: [flags]}}
"""
import imaplib
import json
import os
import re
import ssl
import sys

port, user, action, mailbox = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
ctx = ssl.create_default_context(cafile=os.environ["MAIL_TEST_CA_FILE"])
imap = imaplib.IMAP4_SSL("localhost", port, ssl_context=ctx)
imap.login(user, "secret")
quoted = '"' + mailbox + '"'


def message(subject):
    return (f"From: Other <other@example.org>\r\nTo: {user}@example.org\r\n"
            f"Subject: {subject}\r\nMessage-ID: <{subject.replace(' ', '-')}@example.org>\r\n"
            "Date: Tue, 2 Jan 2024 10:00:00 +0000\r\n\r\nHello.\r\n").encode()


if action == "reset":
    typ, data = imap.select(quoted)
    if int(data[0]) > 0:
        imap.store("1:*", "+FLAGS", "(\\Deleted)")
        imap.expunge()
    for n in range(int(sys.argv[5])):
        imap.append(quoted, "(\\Seen)" if n % 2 == 0 else "", None, message(f"Message {n + 1}"))
elif action == "change":
    imap.select(quoted)
    imap.store("2", "+FLAGS", "(\\Seen)")
    imap.store("4", "+FLAGS", "(\\Flagged)")
    imap.store("5", "-FLAGS", "(\\Seen)")
    imap.store("7,8", "+FLAGS", "(\\Deleted)")
    imap.expunge()
    imap.append(quoted, "", None, message("Appended later"))
elif action == "recreate":
    imap.delete(quoted)
    imap.create(quoted)
    for n in range(int(sys.argv[5])):
        imap.append(quoted, "", None, message(f"Recreated {n + 1}"))
elif action == "state":
    typ, data = imap.select(quoted, readonly=True)
    validity = imap.response("UIDVALIDITY")[1][0]
    typ, data = imap.uid("FETCH", "1:*", "(UID FLAGS)")
    messages = {}
    for line in data:
        if not line:
            continue
        line = line.decode() if isinstance(line, bytes) else line[0].decode()
        m = re.search(r"UID (\d+)", line)
        f = re.search(r"FLAGS \(([^)]*)\)", line)
        if m and f:
            messages[m.group(1)] = sorted(x for x in f.group(1).split() if x != "\\Recent")
    print(json.dumps({"uidvalidity": int(validity), "messages": messages}))
imap.logout()
