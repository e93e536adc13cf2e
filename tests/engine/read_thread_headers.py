"""Reads the threading headers of one message with Python's strict parser.

Prints JSON: the ids of In-Reply-To and References (without angle brackets),
how often each header occurs, and every defect the parser saw. A msg-id that
does not parse as RFC 5322 msg-id whole counts as a defect.
"""
import email
import email.policy
import json
import sys
from email import _header_value_parser as grammar


def msg_ids(value, defects):
    ids = []
    for token in value.split():
        try:
            parsed, rest = grammar.get_msg_id(token)
        except email.errors.HeaderParseError as error:
            defects.append(f"{token!r}: {error}")
            continue
        if rest or parsed.all_defects:
            defects.append(f"{token!r}: {rest!r} {parsed.all_defects}")
        ids.append(str(parsed).strip()[1:-1])
    return ids


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.strict)
    defects = [str(d) for d in message.defects]
    out = {"defects": defects}
    for name in ("In-Reply-To", "References", "Bcc"):
        values = message.get_all(name) or []
        out[name + " count"] = len(values)
        out[name] = msg_ids(str(values[0]), defects) if values and name != "Bcc" else []
    out["Message-ID"] = str(message["Message-ID"]).strip()
    print(json.dumps(out))


main()
