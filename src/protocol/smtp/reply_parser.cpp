/*
 * Turns a stream of bytes into SMTP replies. feed only appends to buffer_; next does the work,
 * taking one line at a time through take_line and collecting lines in partial_ until the last one
 * completes a reply. Callers repeat next after each feed until it returns none, since one feed may
 * hold several replies. The first error is kept in broken_, and from then on feed ignores input
 * and next repeats that error.
 */
#include "protocol/smtp/reply_parser.h"

namespace mail::smtp {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

QString printable(const QByteArray& bytes) {
    QString out = QString::fromUtf8(bytes);
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u' ';
    }
    return out;
}

}  // namespace

QString Reply::text() const {
    QStringList parts;
    for (const QByteArray& line : lines) {
        const QString t = printable(line).trimmed();
        if (!t.isEmpty()) parts << t;
    }
    const QString code_text = QString::number(code);
    return parts.isEmpty() ? code_text : code_text + " " + parts.join(" / ");
}

void ReplyParser::feed(const QByteArray& bytes) {
    if (broken_) return;
    buffer_.append(bytes);
}

// scanned_ counts from pos_, so it stays valid when the front is removed. With 100 bytes buffered
// and pos_ at 60, the 40 kept bytes are moved; with pos_ at 30 nothing happens yet.
void ReplyParser::compact() {
    // Drop consumed bytes once they outweigh what is kept, so the copy costs
    // at most as much as the bytes already consumed: linear overall.
    if (pos_ > 0 && pos_ >= buffer_.size() - pos_) {
        examined_ += buffer_.size() - pos_;
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
}

host::Status ReplyParser::take_line(const QByteArray& raw, bool& last) {
    QByteArray line = raw;
    if (line.endsWith('\r')) line.chop(1);
    if (line.size() < 3 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2]) ||
        line[0] < '2' || line[0] > '5') {
        return host::Error{"the server sent something that is not an SMTP reply: " +
                           printable(line.left(80))};
    }
    const int code = line.left(3).toInt();
    // A bare "250" counts as a final line with empty text. "250-SIZE" gives code 250 and text
    // "SIZE", and the hyphen says that more lines follow.
    char separator = line.size() > 3 ? line[3] : ' ';
    if (separator != ' ' && separator != '-') {
        return host::Error{"the server sent a malformed SMTP reply: " + printable(line.left(80))};
    }
    // partial_.code means something only once a line has been stored, hence the test for an empty
    // list first.
    if (!partial_.lines.isEmpty() && code != partial_.code) {
        return host::Error{"the server changed the reply code inside one reply"};
    }
    if (partial_.lines.size() >= kMaxLines) {
        return host::Error{"the server sent an SMTP reply of too many lines"};
    }
    partial_.code = code;
    partial_.lines << line.mid(4);
    last = separator == ' ';
    return host::ok_status();
}

host::Result<std::optional<Reply>> ReplyParser::next() {
    if (broken_) return host::Error{*broken_};
    for (;;) {
        // Resumes the search where the last call stopped, so a line arriving byte by byte is not
        // searched from its start each time.
        const qsizetype from = pos_ + scanned_;
        const qsizetype end = buffer_.indexOf('\n', from);
        examined_ += (end < 0 ? buffer_.size() : end + 1) - from;
        if (end < 0) {
            scanned_ = buffer_.size() - pos_;
            // Checked while the line is still open; otherwise a peer that sends no line end could
            // grow buffer_ without limit. 4096 waiting bytes pass, 4097 fail.
            if (scanned_ > kMaxLine) {
                broken_ = "the server sent an SMTP reply line that is too long";
                return host::Error{*broken_};
            }
            compact();
            // Lines already taken stay in partial_, so a reply may be spread over many calls.
            return std::optional<Reply>{};
        }
        if (end - pos_ > kMaxLine) {
            broken_ = "the server sent an SMTP reply line that is too long";
            return host::Error{*broken_};
        }
        const QByteArray line = buffer_.mid(pos_, end - pos_);
        examined_ += line.size();
        pos_ = end + 1;
        scanned_ = 0;
        bool last = false;
        if (host::Status taken = take_line(line, last); !taken) {
            broken_ = taken.error();
            return host::Error{*broken_};
        }
        if (last) {
            Reply done = std::move(partial_);
            // The next reply must start with an empty line list, or its code would be compared
            // with the one just returned.
            partial_ = Reply{};
            compact();
            return std::optional<Reply>(std::move(done));
        }
    }
}

}  // namespace mail::smtp
