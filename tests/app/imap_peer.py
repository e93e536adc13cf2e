"""imap_peer.py PORT USER COMMAND ...: another client on a Dovecot peer, while Mail runs.

  append MAILBOX SUBJECT MESSAGE_ID [IN_REPLY_TO [REFERENCES]]
      appends one message (References is In-Reply-To unless given) and prints the wall-clock time (seconds) at which the
      server confirmed the APPEND
  flag MAILBOX MESSAGE_ID FLAG
      sets the flag (\\Seen, say) on the message
  move MAILBOX MESSAGE_ID TARGET
      moves the message to the target mailbox
  where MESSAGE_ID
      prints "MAILBOX FLAGS" for each mailbox that holds the message
  messages MAILBOX
      prints, as JSON, every message of the mailbox read with Python's strict
      email policy: Message-ID, In-Reply-To, References, Subject, From, flags
  roles
      prints, as JSON, each mailbox's name and its special-use attributes

Connects to 127.0.0.1:PORT as "localhost", trusting only MAIL_TEST_CA_FILE, and
signs in with MAIL_TEST_IMAP_PASSWORD.
"""
import email
import email.policy
import email.utils
import imaplib
import json
import os
import re
import ssl
import sys
import time

SPECIAL_USE = ("\\All", "\\Archive", "\\Drafts", "\\Flagged", "\\Junk", "\\Sent", "\\Trash")


def connect(port, user):
    context = ssl.create_default_context(cafile=os.environ["MAIL_TEST_CA_FILE"])
    imap = imaplib.IMAP4_SSL("localhost", int(port), ssl_context=context)
    imap.login(user, os.environ["MAIL_TEST_IMAP_PASSWORD"])
    return imap


def mailboxes(imap):
    status, data = imap.list('""', "*")
    if status != "OK":
        raise SystemExit(f"LIST failed: {data}")
    out = []
    for line in data:
        text = line.decode() if isinstance(line, bytes) else line[0].decode()
        found = re.match(r'\(([^)]*)\) (?:"[^"]*"|NIL) (.*)$', text)
        if not found:
            continue
        name = found.group(2).strip()
        if name.startswith('"'):
            name = name[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        out.append((name, found.group(1).split()))
    return out


def quoted(name):
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def flags_of(item):
    found = re.search(rb"FLAGS \(([^)]*)\)", item)
    # \Recent says which session saw it first, not what anyone did.
    return sorted(f for f in (found.group(1).decode().split() if found else []) if f != "\\Recent")


def append(imap, mailbox, subject, message_id, in_reply_to=None, references=None):
    lines = [
        "From: Other Device <other@example.org>",
        "To: Reader <reader@example.org>",
        f"Subject: {subject}",
        f"Date: {email.utils.formatdate(localtime=False)}",
        f"Message-ID: {message_id}",
    ]
    if in_reply_to:
        lines += [f"In-Reply-To: {in_reply_to}", f"References: {references or in_reply_to}"]
    lines += ["MIME-Version: 1.0", "Content-Type: text/plain; charset=utf-8", "",
              f"The body of {subject}.", ""]
    status, data = imap.append(quoted(mailbox), None, None, "\r\n".join(lines).encode())
    if status != "OK":
        raise SystemExit(f"APPEND failed: {data}")
    print(f"{time.time():.6f}")


def uid_of(imap, mailbox, message_id):
    imap.select(quoted(mailbox))
    status, data = imap.uid("SEARCH", None, "HEADER", "Message-ID", message_id)
    found = data[0].split() if status == "OK" else []
    if len(found) != 1:
        raise SystemExit(f"{message_id} is not in {mailbox} once: {found}")
    return found[0]


def flag(imap, mailbox, message_id, name):
    status, data = imap.uid("STORE", uid_of(imap, mailbox, message_id), "+FLAGS", f"({name})")
    if status != "OK":
        raise SystemExit(f"STORE failed: {data}")


def move(imap, mailbox, message_id, target):
    status, data = imap.uid("MOVE", uid_of(imap, mailbox, message_id), quoted(target))
    if status != "OK":
        raise SystemExit(f"MOVE failed: {data}")


def where(imap, message_id):
    for name, attributes in mailboxes(imap):
        if "\\Noselect" in attributes or "\\NonExistent" in attributes:
            continue
        imap.select(quoted(name), readonly=True)
        status, data = imap.uid("SEARCH", None, "HEADER", "Message-ID", message_id)
        for uid in data[0].split() if status == "OK" else []:
            status, fetched = imap.uid("FETCH", uid, "(FLAGS)")
            print(name, " ".join(flags_of(fetched[0])) or "-")


def messages(imap, mailbox):
    status, data = imap.select(quoted(mailbox), readonly=True)
    if status != "OK":
        raise SystemExit(f"cannot select {mailbox}: {data}")
    out = []
    status, data = imap.uid("FETCH", "1:*", "(FLAGS BODY.PEEK[])")
    for item in data:
        if not isinstance(item, tuple):
            continue
        # The strict policy raises on headers a lenient reader would let pass.
        parsed = email.message_from_bytes(item[1], policy=email.policy.strict)
        out.append({
            "message_id": str(parsed.get("Message-ID", "")).strip(),
            "in_reply_to": str(parsed.get("In-Reply-To", "")).strip(),
            "references": str(parsed.get("References", "")).split(),
            "subject": str(parsed.get("Subject", "")),
            "from": str(parsed.get("From", "")),
            "flags": flags_of(item[0]),
        })
    print(json.dumps(out))


def main():
    port, user, command = sys.argv[1], sys.argv[2], sys.argv[3]
    args = sys.argv[4:]
    imap = connect(port, user)
    if command == "append":
        append(imap, *args)
    elif command == "flag":
        flag(imap, *args)
    elif command == "move":
        move(imap, *args)
    elif command == "where":
        where(imap, args[0])
    elif command == "messages":
        messages(imap, args[0])
    elif command == "roles":
        print(json.dumps([{"name": name, "roles": [a for a in attributes if a in SPECIAL_USE]}
                          for name, attributes in mailboxes(imap)]))
    else:
        raise SystemExit(f"unknown command {command}")
    imap.logout()


main()
