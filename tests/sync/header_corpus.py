"""header_corpus.py PORT USER MAILBOX: fills MAILBOX afresh with messages whose
headers vary (the peers' own generated mail, then odd headers: encoded words,
groups, no From, many addresses, comments, folding) and prints, one JSON
object a line in UID order, how Python's email package reads each: the
strict second reader of what the header sync stores."""
import email
import email.policy
import email.utils
import imaplib
import json
import os
import ssl
import subprocess
import sys
import tempfile

port, user, mailbox = int(sys.argv[1]), sys.argv[2], sys.argv[3]
peers = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "dovecot")


def generated():
    with tempfile.TemporaryDirectory() as root:
        subprocess.run([sys.executable, os.path.join(peers, "make_mail.py"),
                        os.path.join(root, "a"), "4", "600"], check=True)
        subprocess.run([sys.executable, os.path.join(peers, "make_search_mail.py"),
                        os.path.join(root, "b")], check=True)
        for sub in ("a", "b"):
            folder = os.path.join(root, sub, "cur")
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), "rb") as f:
                    yield f.read()


# Each with the fields Python reads otherwise, on purpose: it puts a space
# between adjacent encoded words, which RFC 2047 says to drop; it takes no
# comment for a name where Dovecot's ENVELOPE and GMime do; it keeps runs of
# spaces the ENVELOPE gives as one; it reads zone names where Mail does not
# (an older gap of the date reader, the same on both paths) and replaces 8-bit
# text it was not told the charset of.
ODD = [
    # Encoded words: adjacent base64 words padded inside, Q encoding, in names too.
    ("From: =?utf-8?b?zrjOrc68zrE=?= =?utf-8?b?z4TOv8+C?= <theta@example.org>\r\n"
     "To: =?iso-8859-1?q?J=F6rg_M=FCller?= <joerg@example.de>, plain@example.org\r\n"
     "Subject: =?utf-8?b?zrjOrc68zrE=?= =?utf-8?b?z4TOv8+C?=\r\n", ["from", "subject"]),
    ("From: \"Doe, Jane\" <jane@example.org>\r\n"
     "To: \"Smith, J.\" <js@example.org>, \"A \\\"quoted\\\" one\" <q@example.org>\r\n"
     "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= and more\r\n", []),
    # Groups, empty and not.
    ("From: Sender <s@example.org>\r\n"
     "To: undisclosed-recipients:;\r\n"
     "Cc: Team: ann@example.org, Bob <bob@example.org>;, after@example.org\r\n"
     "Subject: Groups\r\n", []),
    # No From, no Subject.
    ("To: nobody@example.org\r\n", []),
    # Many addresses, folded over lines with tabs and spaces.
    ("From: First Last <first.last@example.org>\r\n"
     "To: a1@example.org, A Two <a2@example.org>,\r\n\tA Three <a3@example.org>,\r\n"
     "  a4@example.org, \"A Five\" <a5@example.org>\r\n"
     "Cc: c1@example.org,c2@example.org , C Three<c3@example.org>\r\n"
     "Subject: A subject folded\r\n over two lines\r\n", []),
    # Comments and the old forms.
    ("From: bob@example.org (Bob Builder)\r\n"
     "To: Carol (work) <carol@example.org>, dave@example.org (Dave)\r\n"
     "Cc: J. Random Hacker <jrh@example.org>\r\n"
     "Subject: Comments\r\n", ["from", "to"]),
    # Runs of spaces (the server's ENVELOPE gives one), a Date with a zone name,
    # field names in other case.
    ("FROM:   Spaced   Out   <spaced@example.org>  \r\n"
     "to: <bare@example.org>\r\n"
     "Cc: \"Two  Spaces\" <two@example.org>, Tab\tName <tab@example.org>\r\n"
     "SUBJECT:    Lots   of   space   \r\n"
     "date: Tue, 1 Jul 2003 10:52:37 GMT\r\n"
     "message-id:   <odd-1@example.org>  \r\n"
     "In-Reply-To: <parent@example.org>\r\n"
     "References: <root@example.org>\r\n <parent@example.org>\r\n", ["date", "subject", "cc"]),
    # 8-bit text without encoding, as some mailers send.
    ("From: J\u00fcrgen <juergen@example.de>\r\n"
     "Subject: Stra\u00dfe ohne Kodierung\r\n", ["from", "subject"]),
]


def odd():
    for n, (head, differs) in enumerate(ODD, start=1):
        if "message-id" not in head.lower():
            head += f"Message-ID: <odd-{n + 1}@example.org>\r\n"
        if "date:" not in head.lower():
            head += "Date: Wed, 3 Jan 2024 09:00:00 +0100\r\n"
        yield (head + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
               "Odd headers.\r\n").encode("utf-8"), differs


def people(value):
    if value is None:
        return []
    return [[a.display_name, a.addr_spec] for a in value.addresses]


def reading(raw, differs):
    m = email.message_from_bytes(raw, policy=email.policy.default)
    date = m["date"]
    try:
        seconds = int(date.datetime.timestamp()) if date is not None and date.datetime else 0
    except (TypeError, ValueError):
        seconds = 0
    return {
        "subject": str(m["subject"] or ""),
        "from": people(m["from"]),
        "to": people(m["to"]),
        "cc": people(m["cc"]),
        "message_id": str(m["message-id"] or "").strip(),
        "in_reply_to": str(m["in-reply-to"] or "").strip(),
        "date": seconds,
        "python_differs": differs,
    }


ctx = ssl.create_default_context(cafile=os.environ["MAIL_TEST_CA_FILE"])
imap = imaplib.IMAP4_SSL("localhost", port, ssl_context=ctx)
imap.login(user, "secret")
quoted = '"' + mailbox + '"'
imap.delete(quoted)
imap.create(quoted)
for raw, differs in [(raw, []) for raw in generated()] + list(odd()):
    imap.append(quoted, "", None, raw)
    print(json.dumps(reading(raw, differs)))
imap.logout()
