"""make_search_mail.py MAILDIR: the INBOX the server-search tests look in.

Three messages: one whose body alone holds the word "quokkazanzibar", one
whose subject is non-ASCII text ("Grüße aus Köln", RFC 2047 encoded) and one
that matches neither.
"""
import os
import sys

root = sys.argv[1]
for sub in ("cur", "new", "tmp"):
    os.makedirs(os.path.join(root, sub), exist_ok=True)
messages = [
    ("Travel plans", "Plain words only.\r\nWe saw a quokkazanzibar at the zoo.\r\n"),
    ("=?utf-8?q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=", "Viele Gr\u00fc\u00dfe.\r\n"),
    ("Nothing to see", "Just a note.\r\n"),
]
for n, (subject, body) in enumerate(messages, start=1):
    text = (
        f"From: Sender {n} <sender{n}@example.org>\r\n"
        f"To: Reader <reader@example.org>\r\n"
        f"Subject: {subject}\r\n"
        f"Date: Mon, 1 Jan 2024 10:0{n}:00 +0000\r\n"
        f"Message-ID: <search-{n}@example.org>\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n" + body
    )
    name = f"{1700000000 + n:012d}.M{n}P1.mailtest:2,S"
    with open(os.path.join(root, "cur", name), "w", newline="", encoding="utf-8") as f:
        f.write(text)
