/*
 * Builds the LIST command and turns an untagged LIST or XLIST answer into a ListedMailbox.
 * listed_mailbox checks the shape of the tokens first, then fills in raw name, delimiter,
 * attributes and display name. Attributes are renamed as they are stored, so has_attribute and
 * selectable can compare against the standard words alone.
 */
#include "protocol/imap/mailbox_list.h"

#include "protocol/imap/mailbox_name.h"

namespace mail::imap {

namespace {

// XLIST (Gmail's older listing) spells some special uses differently.
QByteArray standard_attribute(const QByteArray& attribute) {
    static const struct {
        const char* xlist;
        const char* standard;
    } kRenamed[] = {{"\\AllMail", "\\All"}, {"\\Spam", "\\Junk"}, {"\\Starred", "\\Flagged"}};
    for (const auto& r : kRenamed) {
        if (attribute.compare(r.xlist, Qt::CaseInsensitive) == 0) return r.standard;
    }
    return attribute;
}

bool is_name(const Value& v) {
    return v.kind == Value::Kind::String || v.kind == Value::Kind::Atom;
}

}  // namespace

bool ListedMailbox::has_attribute(const char* name) const {
    for (const QByteArray& a : attributes) {
        if (a.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool ListedMailbox::selectable() const {
    return !has_attribute("\\Noselect") && !has_attribute("\\NonExistent");
}

bool ListedMailbox::is_inbox() const {
    return raw_name.compare("INBOX", Qt::CaseInsensitive) == 0;
}

std::optional<ListedMailbox> listed_mailbox(const Response& response) {
    const std::vector<Value>& items = response.items;
    if (response.kind != Response::Kind::Untagged || items.size() < 4) return std::nullopt;
    if (!items[0].is_atom("LIST") && !items[0].is_atom("XLIST")) return std::nullopt;
    const Value& attributes = items[1];
    const Value& delimiter = items[2];
    const Value& name = items[3];
    // A skipped literal has lost its bytes, and without the raw name no later command could
    // address the mailbox.
    if (attributes.kind != Value::Kind::List || !is_name(name) || name.skipped) return std::nullopt;
    ListedMailbox out;
    out.raw_name = name.text;
    if (out.raw_name.isEmpty()) return std::nullopt;
    // A delimiter that is not exactly one byte is left as none, the same as NIL.
    if (delimiter.kind != Value::Kind::Nil && delimiter.text.size() == 1) {
        out.delimiter = delimiter.text[0];
    }
    for (const Value& a : attributes.items) {
        if (a.kind == Value::Kind::Atom && !a.text.isEmpty()) {
            out.attributes << standard_attribute(a.text);
        }
    }
    // Needs raw_name set above, since is_inbox() reads it: "inbox" is shown as INBOX while
    // raw_name keeps the server's spelling.
    out.display_name = out.is_inbox() ? QStringLiteral("INBOX") : decode_mailbox_name(out.raw_name);
    return out;
}

Command list_command(const QByteArrayList& capabilities, bool counts) {
    QByteArrayList returned;
    // The match is exact and case-sensitive, so the capabilities must come in upper case.
    if (capabilities.contains("SPECIAL-USE")) returned << "SPECIAL-USE";
    if (counts && capabilities.contains("LIST-STATUS")) returned << "STATUS (MESSAGES UNSEEN)";
    if (returned.isEmpty()) return {{"LIST \"\" \"*\"\r\n"}, "LIST"};
    // With both options this reads LIST "" "*" RETURN (SPECIAL-USE STATUS (MESSAGES UNSEEN)).
    return {{"LIST \"\" \"*\" RETURN (" + returned.join(' ') + ")\r\n"}, "LIST"};
}

}  // namespace mail::imap
