#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>

#include "host/core/result.h"

namespace mail::smtp {

// One complete server reply: the three-digit code and the text of each line
// (without the code and its separator), in order.
struct Reply {
    int code = 0;
    QByteArrayList lines;

    bool is_positive() const { return code >= 200 && code < 300; }
    // "250 first line / second line", for error texts.
    QString text() const;
};

// Splits the bytes an SMTP server sends into replies (RFC 5321 §4.2). Bytes
// arrive in any pieces; a reply is returned once its last line is complete.
// Every byte is looked at once, however the input is split, and memory stays
// near one reply. Bounded: an over-long line or a reply of too many lines is an
// error, never unbounded buffering.
class ReplyParser {
  public:
    // RFC 5321 allows 512 octets per reply line; real servers stay far below
    // eight times that, so anything longer is a broken or hostile peer.
    static constexpr qsizetype kMaxLine = 4096;
    // EHLO answers are the longest multi-line replies: a few dozen lines.
    static constexpr int kMaxLines = 256;

    void feed(const QByteArray& bytes);
    // The next complete reply, none when more bytes are needed, or an error once
    // the stream cannot be understood (the parser is then unusable).
    host::Result<std::optional<Reply>> next();

    // Bytes received but not yet returned as part of a reply.
    qsizetype buffered() const { return buffer_.size() - pos_; }
    // Bytes looked at or moved so far, counted where the parser loops over
    // them: stays within a small multiple of what was fed however it was split.
    qint64 bytes_examined() const { return examined_; }

  private:
    host::Status take_line(const QByteArray& line, bool& last);
    void compact();

    QByteArray buffer_;
    qsizetype pos_ = 0;      // start of the first line not yet taken
    qsizetype scanned_ = 0;  // bytes from pos_ already known to hold no line end
    Reply partial_;          // lines of a multi-line reply taken so far
    std::optional<QString> broken_;
    qint64 examined_ = 0;
};

}  // namespace mail::smtp
