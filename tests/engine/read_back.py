"""read_back.py < MESSAGE: a message as a strict outside reader sees it.

Python's email package parses the bytes; every leaf part's payload is decoded
from its transfer encoding and then from its declared charset with errors
raised, never replaced, so a label that lies about its bytes shows up. Prints
one JSON object: the decoded Subject, the parser's defects, and per leaf part
its content type, charset, file name and text (or the decoding error).
"""
import email
import email.policy
import json
import sys

message = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
defects = [type(d).__name__ for d in message.defects]
parts = []
for part in message.walk():
    if part.is_multipart():
        continue
    defects += [type(d).__name__ for d in part.defects]
    entry = {"type": part.get_content_type(), "charset": part.get_content_charset() or "",
             "filename": part.get_filename() or ""}
    if part.get_content_maintype() == "text":
        payload = part.get_payload(decode=True)
        try:
            entry["text"] = payload.decode(entry["charset"] or "us-ascii", errors="strict")
        except (UnicodeDecodeError, LookupError) as error:
            entry["error"] = str(error)
    parts.append(entry)
print(json.dumps({"subject": str(message.get("subject", "")), "defects": defects,
                  "parts": parts}))
