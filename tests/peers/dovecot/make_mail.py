"""make_mail.py MAILDIR COUNT SIZE [FLAGGED_EVERY [LABEL]]: fills a Maildir's INBOX.

Messages are numbered from 1; message n has the subject "Message n" and the
Message-ID <msg-n@example.org> (with a LABEL: "Label n" and <label-n@example.org>), a Date
n minutes after a fixed start, and a body padded to about SIZE bytes. Every
FLAGGED_EVERY-th message carries the flagged mark; every odd one is seen. File
names sort in message order, so the server gives higher UIDs to later messages.
"""
import os
import sys

root, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
flag_every = int(sys.argv[4]) if len(sys.argv) > 4 else 0
label = sys.argv[5] if len(sys.argv) > 5 else None
for sub in ("cur", "new", "tmp"):
    os.makedirs(os.path.join(root, sub), exist_ok=True)
line = "The quick brown fox jumps over the lazy dog, again and again.\r\n"
for n in range(1, count + 1):
    minute = n % 60
    hour = (n // 60) % 24
    head = (
        f"From: Sender {n} <sender{n}@example.org>\r\n"
        f"To: Reader <reader@example.org>\r\n"
        f"Subject: {label.capitalize() if label else 'Message'} {n}\r\n"
        f"Date: Mon, 1 Jan 2024 {hour:02d}:{minute:02d}:00 +0000\r\n"
        f"Message-ID: <{label or 'msg'}-{n}@example.org>\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
    )
    body = f"Body of message {n}.\r\n"
    while len(head) + len(body) < size:
        body += line
    flags = "S" if n % 2 else ""
    if flag_every and n % flag_every == 0:
        flags = "F" + flags
    name = f"{1700000000 + n:012d}.M{n}P1.mailtest:2,{flags}"
    with open(os.path.join(root, "cur", name), "w", newline="") as f:
        f.write(head + body)
