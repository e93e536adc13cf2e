"""minimal_fetch.py PORT USER CA_FILE: the least a client can do to learn a
folder's headers, one UID FETCH of them all, timed."""
import imaplib
import ssl
import sys
import time

port, user, ca = int(sys.argv[1]), sys.argv[2], sys.argv[3]
imap = imaplib.IMAP4_SSL("localhost", port, ssl_context=ssl.create_default_context(cafile=ca))
imap.login(user, "secret")
imap.select("INBOX", readonly=True)
start = time.monotonic()
typ, data = imap.uid("FETCH", "1:*", "(UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE)")
elapsed = (time.monotonic() - start) * 1000
print(f"minimal    {elapsed:10.1f} ms  answers {len(data)}")
imap.logout()
