"""other_client.py PORT USER ACTION ...: another device on the Dovecot peer.

Signs in to 127.0.0.1:PORT over TLS, trusting only the test CA
($MAIL_TEST_CA_FILE), as USER with $MAIL_TEST_IMAP_PASSWORD, then:
  append MAILBOX SUBJECT [COUNT]  files COUNT small messages (default 1)
  read MAILBOX                    prints one JSON list: per message its flags,
                                  and what Python's strict email parser makes
                                  of it (subject, Message-ID, defects, text)
  flags MAILBOX MESSAGE_ID        prints the message's flags as a JSON list
  list                            prints the LIST answer as a JSON list of
                                  [attributes, delimiter, name as sent]
  status MAILBOX                  prints {"messages": N, "unseen": M}
  create MAILBOX                  makes the mailbox
"""
import email
import email.policy
import imaplib
import json
import os
import re
import ssl
import sys
import time

port, user, action, args = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
context = ssl.create_default_context(cafile=os.environ["MAIL_TEST_CA_FILE"])
imap = imaplib.IMAP4_SSL("localhost", port, ssl_context=context)
imap.login(user, os.environ.get("MAIL_TEST_IMAP_PASSWORD", "secret"))


def flags_of(meta):
    found = re.search(rb"FLAGS \(([^)]*)\)", meta)
    return found.group(1).decode().split() if found else []


if action == "append":
    mailbox, subject = args[0], args[1]
    for n in range(int(args[2]) if len(args) > 2 else 1):
        body = (f"From: Other <other@example.org>\r\nTo: {user}@example.org\r\n"
                f"Subject: {subject} {n}\r\nMessage-ID: <other-{time.time_ns()}-{n}@example.org>\r\n"
                "\r\nFiled by another client.\r\n").encode()
        status, _ = imap.append(mailbox, None, None, body)
        assert status == "OK", status
elif action == "read":
    imap.select(args[0], readonly=True)
    _, data = imap.uid("FETCH", "1:*", "(FLAGS BODY.PEEK[])")
    out = []
    for item in data:
        if not isinstance(item, tuple):
            continue
        message = email.message_from_bytes(item[1], policy=email.policy.strict)
        body = message.get_body(("plain",))
        out.append({"flags": flags_of(item[0]), "subject": str(message["subject"]),
                    "message_id": str(message["message-id"]),
                    "defects": [type(d).__name__ for d in message.defects],
                    "text": body.get_content() if body else ""})
    print(json.dumps(out))
elif action == "flags":
    imap.select(args[0], readonly=True)
    _, found = imap.uid("SEARCH", None, "HEADER", "Message-ID", args[1])
    uids = found[0].split()
    flags = []
    if uids:
        _, data = imap.uid("FETCH", uids[-1], "(FLAGS)")
        flags = flags_of(data[0])
    print(json.dumps(flags))
elif action == "list":
    _, data = imap.list()
    out = []
    for line in data:
        found = re.match(rb'\(([^)]*)\) (NIL|"(?:[^"\\]|\\.)*") (.*)$', line)
        name = found.group(3)
        if name.startswith(b'"'):
            name = re.sub(rb'\\(.)', rb'\1', name[1:-1])
        out.append([found.group(1).decode(), found.group(2).decode().strip('"'), name.decode()])
    print(json.dumps(out))
elif action == "create":
    status, _ = imap.create('"' + args[0] + '"')
    assert status == "OK", status
elif action == "status":
    _, data = imap.status('"' + args[0] + '"', "(MESSAGES UNSEEN)")
    counts = re.search(rb"MESSAGES (\d+) UNSEEN (\d+)", data[0])
    print(json.dumps({"messages": int(counts.group(1)), "unseen": int(counts.group(2))}))
imap.logout()
