"""imap_look.py PORT USER: what one account's server holds, seen by a second client.

Connects to 127.0.0.1:PORT over TLS as "localhost", trusting only the test
authority in MAIL_TEST_CA_FILE, signs in as USER with MAIL_TEST_IMAP_PASSWORD
and prints one JSON object: for INBOX and Trash, each message's Message-ID and
flags, in UID order.
"""
import email
import imaplib
import json
import os
import re
import ssl
import sys

port, user = int(sys.argv[1]), sys.argv[2]
context = ssl.create_default_context(cafile=os.environ["MAIL_TEST_CA_FILE"])
imap = imaplib.IMAP4_SSL("localhost", port, ssl_context=context)
imap.login(user, os.environ["MAIL_TEST_IMAP_PASSWORD"])
out = {}
for mailbox in ("INBOX", "Trash"):
    kind, _ = imap.select(mailbox, readonly=True)
    if kind != "OK":
        sys.exit(f"cannot select {mailbox}")
    messages = []
    kind, data = imap.uid("FETCH", "1:*", "(FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])")
    for item in data:
        if not isinstance(item, tuple):
            continue
        flags = re.search(rb"FLAGS \(([^)]*)\)", item[0])
        header = email.message_from_bytes(item[1])
        messages.append({
            "message_id": (header.get("Message-ID") or "").strip(),
            "flags": flags.group(1).decode().split() if flags else [],
        })
    out[mailbox] = messages
imap.logout()
print(json.dumps(out))
