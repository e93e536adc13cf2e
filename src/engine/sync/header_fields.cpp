/*
 * Splits a raw header block into the few fields the sync keeps, and turns raw address lists into
 * display text. header_fields() walks the block once, line by line, joining folded lines to the
 * field they continue. address_text() tries a quick scan in place first and hands the untouched
 * input to GMime when the scan gives up. Both routes write "Name <address>" or a bare address,
 * joined by commas, so a change to that form has to be made in both.
 */
#include "engine/sync/header_fields.h"

#include <cstring>
#include <optional>

#include "engine/decode/gmime_support.h"
#include "engine/decode/header_text.h"

namespace mail::sync {

namespace {

QByteArray* field_of(HeaderFields& f, const char* name, qsizetype length) {
    struct Named {
        const char* name;
        QByteArray HeaderFields::*field;
    };
    static const Named kNames[] = {
        {"Date", &HeaderFields::date},
        {"Subject", &HeaderFields::subject},
        {"From", &HeaderFields::from},
        {"To", &HeaderFields::to},
        {"Cc", &HeaderFields::cc},
        {"In-Reply-To", &HeaderFields::in_reply_to},
        {"Message-ID", &HeaderFields::message_id},
        {"References", &HeaderFields::references},
    };
    for (const Named& n : kNames) {
        // The name points into the block and has no terminator, so the lengths must match first;
        // comparing by prefix alone, a field called "S" would pass for Subject.
        if (qsizetype(qstrlen(n.name)) == length && qstrnicmp(name, n.name, length) == 0) {
            return &(f.*n.field);
        }
    }
    return nullptr;
}

// Flattens groups: their members join the same list and the group's own name is dropped. Recursing
// into the same out keeps the commas right, as a separator is added only when out already holds
// text. A null list adds nothing.
void add_mailboxes(InternetAddressList* list, QString& out) {
    const int count = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            add_mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
            continue;
        }
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        // Checked before the separator is written, so an entry without an address leaves no stray
        // comma.
        if (!addr || !*addr) continue;
        const char* name_utf8 = internet_address_get_name(address);
        const QString name = name_utf8 ? QString::fromUtf8(name_utf8).trimmed() : QString();
        if (!out.isEmpty()) out += u", ";
        if (!name.isEmpty()) {
            out += name;
            out += u" <";
        }
        out += QString::fromUtf8(addr);
        if (!name.isEmpty()) out += u'>';
    }
}

// The test for 0 is needed because strchr also finds the terminator of the string it searches.
// Bytes above 127 match nothing here, which sends 8-bit text to GMime.
bool is_atext(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

// Reads the plain lists nearly every message has, in place: "a@b" and
// "Word Word <a@b>" or "\"Any name\" <a@b>", in printable ASCII, separated by
// commas. GMime's parser gives these the very same text (a test holds the
// two side by side) but builds an object for each address and list, which
// at 100,000 messages costs the connection's thread more than the rest of
// reading the answer. None for anything else (comments, groups, escapes,
// encoded words, odd spacing, 8-bit text): that goes to GMime.
class PlainList {
  public:
    explicit PlainList(const QByteArray& raw) : t_(raw.constData()), n_(raw.size()) {}

    // Reads one address per round and gives up with nullopt at the first thing it does not know,
    // discarding what it has built. For "Ann Lee <a@b>, c@d" the first word stops at the space, no
    // comma follows, and so it is read again as a name; "c@d" runs to the end and is taken as a
    // bare address.
    std::optional<QString> read() {
        QString out;
        out.reserve(n_);
        for (;;) {
            spaces();
            qsizetype name_begin = at_, name_end = at_;
            if (at_ < n_ && t_[at_] == '"') {
                if (!quoted(name_begin, name_end)) return std::nullopt;
                spaces();
                if (!angle_address(out, name_begin, name_end)) return std::nullopt;
            } else {
                const qsizetype word = at_;
                while (at_ < n_ && (is_atext(t_[at_]) || t_[at_] == '.' || t_[at_] == '@'))
                    ++at_;
                // Also reached by an empty entry, as after the comma in "a@b,", and by an address
                // in brackets with no name before it.
                if (at_ == word) return std::nullopt;
                const qsizetype word_end = at_;
                spaces();
                if (at_ == n_ || t_[at_] == ',') {
                    if (!addr_spec(word, word_end)) return std::nullopt;
                    append(out, word, word_end, word, word);
                } else {
                    // Back to the start of the word, to read it as a name. phrase() takes no dots,
                    // so "J. Doe <a@b>" stops after the J, finds no bracket and goes to GMime.
                    at_ = word;
                    if (!phrase(name_end)) return std::nullopt;
                    spaces();
                    if (!angle_address(out, name_begin, name_end)) return std::nullopt;
                }
            }
            spaces();
            if (at_ == n_) return out;
            if (t_[at_] != ',') return std::nullopt;
            ++at_;
        }
    }

  private:
    void spaces() {
        while (at_ < n_ && t_[at_] == ' ')
            ++at_;
    }
    // dot-atom "@" dot-atom.
    bool addr_spec(qsizetype begin, qsizetype end) const {
        int ats = 0;
        qsizetype at_sign = 0;
        for (qsizetype i = begin; i < end; ++i) {
            if (t_[i] == '@') {
                ++ats;
                at_sign = i;
            } else if (t_[i] == '.') {
                // A dot may not come first, last, next to another dot or next to the "@". The
                // tests for first and last run before the neighbours are read, which keeps both
                // reads inside the range.
                if (i == begin || i + 1 == end || t_[i - 1] == '.' || t_[i - 1] == '@' ||
                    t_[i + 1] == '@') {
                    return false;
                }
            } else if (!is_atext(t_[i])) {
                return false;
            }
        }
        return ats == 1 && at_sign > begin && at_sign + 1 < end;
    }
    // Printable ASCII between quotes, no escapes, no two spaces in a row.
    bool quoted(qsizetype& begin, qsizetype& end) {
        begin = ++at_;
        while (at_ < n_ && t_[at_] != '"') {
            const char c = t_[at_];
            if (c < ' ' || c > '~' || c == '\\' || (c == ' ' && t_[at_ - 1] == ' ')) return false;
            ++at_;
        }
        if (at_ == n_) return false;
        end = at_++;
        return true;
    }
    // Words of atext, one space between each.
    bool phrase(qsizetype& end) {
        for (;;) {
            const qsizetype word = at_;
            while (at_ < n_ && is_atext(t_[at_]))
                ++at_;
            if (at_ == word) return false;
            end = at_;
            // The space is consumed only when another word follows directly, so the name never
            // ends in one. With two spaces the name stops early, angle_address() finds no bracket,
            // and the list goes to GMime.
            if (at_ + 1 < n_ && t_[at_] == ' ' && is_atext(t_[at_ + 1])) {
                ++at_;
                continue;
            }
            return true;
        }
    }
    bool angle_address(QString& out, qsizetype name_begin, qsizetype name_end) {
        if (at_ == n_ || t_[at_] != '<') return false;
        const qsizetype begin = ++at_;
        while (at_ < n_ && t_[at_] != '>')
            ++at_;
        if (at_ == n_ || !addr_spec(begin, at_)) return false;
        append(out, begin, at_, name_begin, name_end);
        ++at_;
        return true;
    }
    // Must give the same text as add_mailboxes(). Reading the bytes as Latin-1 is exact because
    // the callers let only ASCII through.
    void append(QString& out, qsizetype begin, qsizetype end, qsizetype name_begin,
                qsizetype name_end) const {
        const QLatin1StringView name =
            QLatin1StringView(t_ + name_begin, name_end - name_begin).trimmed();
        if (!out.isEmpty()) out += u", ";
        if (!name.isEmpty()) {
            out += name;
            out += u" <";
        }
        out += QLatin1StringView(t_ + begin, end - begin);
        if (!name.isEmpty()) out += u'>';
    }

    const char* t_;
    qsizetype n_;
    // Next unread byte, from 0 to n_. It moves forward except where read() goes back to the start
    // of a word.
    qsizetype at_ = 0;
};

// Runs of spaces and tabs as one space, as the server's ENVELOPE gives them.
void collapse_spaces(QByteArray& value) {
    // Works in place: to never passes from, so no byte is overwritten before it has been read.
    qsizetype to = 0;
    for (qsizetype from = 0; from < value.size(); ++from) {
        const char c = value[from];
        if (c == ' ' || c == '\t') {
            if (to > 0 && value[to - 1] == ' ') continue;
            value[to++] = ' ';
        } else {
            value[to++] = c;
        }
    }
    value.truncate(to);
}

}  // namespace

// A field that does not occur stays null in the result. Line ends may be LF or CRLF, and a last
// line without one is read too.
HeaderFields header_fields(const QByteArray& block) {
    HeaderFields out;
    const char* t = block.constData();
    const qsizetype n = block.size();
    QByteArray* field = nullptr;  // the one being read, continuation lines included
    for (qsizetype at = 0; at < n;) {
        qsizetype end = at;
        while (end < n && t[end] != '\n')
            ++end;
        qsizetype line_end = end > at && t[end - 1] == '\r' ? end - 1 : end;
        if (t[at] == ' ' || t[at] == '\t') {
            // The leading space or tab is kept, so words on either side of a fold do not run
            // together: "a", then a line " b", gives "a b".
            if (field) field->append(t + at, line_end - at);
        } else {
            field = nullptr;
            qsizetype colon = at;
            while (colon < line_end && t[colon] != ':')
                ++colon;
            qsizetype name_end = colon;
            while (name_end > at && (t[name_end - 1] == ' ' || t[name_end - 1] == '\t'))
                --name_end;
            if (colon < line_end) {
                QByteArray* named = field_of(out, t + at, name_end - at);
                // Null means not seen yet, so the first of several fields with the same name wins;
                // field stays null for a repeat, which drops its continuation lines as well.
                if (named && named->isNull()) {
                    qsizetype value = colon + 1;
                    while (value < line_end && (t[value] == ' ' || t[value] == '\t'))
                        ++value;
                    *named = QByteArray(t + value, line_end - value);
                    if (named->isNull()) *named = QByteArray("");
                    field = named;
                }
            }
        }
        at = end + 1;
    }
    // References is not in this list and keeps its spacing as it came.
    for (QByteArray* value : {&out.date, &out.subject, &out.from, &out.to, &out.cc,
                              &out.in_reply_to, &out.message_id}) {
        if (value->contains("  ") || value->contains('\t')) collapse_spaces(*value);
    }
    return out;
}

QString address_text(const QByteArray& raw) {
    QString out;
    if (raw.trimmed().isEmpty()) return out;
    // "=" and "?" are valid in a plain word, so the scan would take an encoded word for an
    // ordinary name and show it undecoded.
    if (!raw.contains("=?")) {
        if (auto plain = PlainList(raw).read()) return *plain;
    }
    return gmime_address_text(raw);
}

QString gmime_address_text(const QByteArray& raw) {
    QString out;
    if (raw.trimmed().isEmpty()) return out;
    ensure_gmime();
    const bool encoded = raw.contains("=?");
    const QByteArray merged = encoded ? merge_encoded_words(raw) : raw;
    GPtr<InternetAddressList> list(
        internet_address_list_parse(parser_options(), merged.constData()));
    // If the parser returns no list, this adds nothing and the result is an empty string.
    add_mailboxes(list.get(), out);
    return out;
}

}  // namespace mail::sync
