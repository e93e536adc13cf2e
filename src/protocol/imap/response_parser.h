#pragma once

#include <QByteArray>
#include <optional>

#include "host/core/result.h"
#include "protocol/imap/response.h"

namespace mail::imap {

// Splits a byte stream from an IMAP server into responses. Bytes arrive in any
// pieces; a response is returned only once it is complete, literals included.
// Bounded: an over-long line, an over-large literal or too deep nesting is an
// error rather than unbounded memory use.
class ResponseParser {
  public:
    static constexpr qsizetype kMaxLiteral = 64 * 1024 * 1024;
    static constexpr qsizetype kMaxLine = 8 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;

    void feed(const QByteArray& bytes);
    // The next complete response, none when more bytes are needed, or an error
    // once the stream cannot be understood (the parser is then unusable).
    host::Result<std::optional<Response>> next();

    qsizetype buffered() const { return buffer_.size() - pos_; }

  private:
    QByteArray buffer_;
    qsizetype pos_ = 0;
    // Bytes the buffer must hold before another attempt can succeed; avoids
    // rescanning a large literal for every small piece that arrives.
    qsizetype needed_ = 0;
};

}  // namespace mail::imap
