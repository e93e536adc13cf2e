#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

#include "host/core/result.h"

namespace mail::imap {

// A command ready to send after its tag. Each part but the last ends with a
// synchronising literal announcement "{n}\r\n"; the next part is sent only once
// the server answers it with a continuation request.
struct Command {
    std::vector<QByteArray> parts;
    QByteArray verb;  // for error texts and logs; never holds arguments
};

// The quoted form of text when a quoted string can carry it (7-bit, no CR, LF or
// NUL), with backslash and double quote escaped; none otherwise.
std::optional<QByteArray> quoted(const QByteArray& text);

// Builds a command word by word. Strings go out quoted when that is exact and as
// literals otherwise, so no argument can ever end the line or split into tokens.
class CommandBuilder {
  public:
    explicit CommandBuilder(const QByteArray& verb);
    // A word sent as it is; only for fixed protocol words and numbers.
    CommandBuilder& atom(const QByteArray& word);
    CommandBuilder& string(const QByteArray& text);
    // Bytes sent as a synchronising literal whatever they hold (a message for
    // APPEND); a NUL in them fails build() as in string().
    CommandBuilder& literal(const QByteArray& bytes);
    // Text with no NUL can always be carried; a NUL cannot be sent in IMAP at all.
    host::Result<Command> build() const;

  private:
    Command command_;
    QByteArray current_;
    bool has_nul_ = false;
};

}  // namespace mail::imap
