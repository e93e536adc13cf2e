"""other_device.py USER COMMAND ...: plays another device on the Dovecot peer.

  where MESSAGE_ID            prints "MAILBOX FLAGS" for each mailbox holding it
  move MESSAGE_ID FROM TO     moves the message from one mailbox to another

Reads the port, the test CA and the password from the MAIL_TEST_* variables.
"""
import imaplib
import os
import ssl
import sys


def connect(user):
    context = ssl.create_default_context(cafile=os.environ["MAIL_TEST_CA_FILE"])
    imap = imaplib.IMAP4_SSL("localhost", int(os.environ["MAIL_TEST_IMAP_PORT"]),
                             ssl_context=context)
    imap.login(user, os.environ["MAIL_TEST_IMAP_PASSWORD"])
    return imap


def uids(imap, message_id):
    status, data = imap.uid("SEARCH", None, "HEADER", "Message-ID", message_id)
    if status != "OK":
        raise SystemExit(f"search failed: {data}")
    return data[0].split()


def main():
    user, command = sys.argv[1], sys.argv[2]
    imap = connect(user)
    if command == "where":
        message_id = sys.argv[3]
        for mailbox in ("INBOX", "Archive", "Trash", "Junk", "Sent", "Drafts"):
            imap.select(mailbox, readonly=True)
            for uid in uids(imap, message_id):
                status, data = imap.uid("FETCH", uid, "(FLAGS)")
                flags = data[0].decode()
                flags = flags[flags.index("FLAGS (") + 7:].split(")")[0].split()
                # \Recent says which session saw it first, not what anyone did.
                kept = sorted(f for f in flags if f != "\\Recent")
                print(mailbox, " ".join(kept) or "-")
    elif command == "move":
        message_id, source, target = sys.argv[3:6]
        imap.select(source)
        found = uids(imap, message_id)
        if len(found) != 1:
            raise SystemExit(f"{message_id} is not in {source} once: {found}")
        status, data = imap.uid("MOVE", found[0], target)
        if status != "OK":
            raise SystemExit(f"move failed: {data}")
    imap.logout()


main()
