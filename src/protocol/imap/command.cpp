/*
 * Builds a command as a list of byte chunks, cut wherever the client must pause for the server's
 * go-ahead. current_ is the chunk still open: a literal closes it with the announcement, stores it
 * in command_.parts and starts the next chunk with the literal's own bytes. A NUL is only
 * remembered along the way, so calls can be chained freely and build() alone reports it.
 */
#include "protocol/imap/command.h"

namespace mail::imap {

std::optional<QByteArray> quoted(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte == '\r' || byte == '\n' || byte >= 0x80) return std::nullopt;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

CommandBuilder::CommandBuilder(const QByteArray& verb) : current_(verb) {
    command_.verb = verb;
}

CommandBuilder& CommandBuilder::atom(const QByteArray& word) {
    current_ += ' ';
    current_ += word;
    return *this;
}

CommandBuilder& CommandBuilder::string(const QByteArray& text) {
    if (text.contains('\0')) has_nul_ = true;
    current_ += ' ';
    if (auto q = quoted(text)) {
        current_ += *q;
        return *this;
    }
    // The size counts bytes, not characters: a UTF-8 "é" after STATUS gives the part "STATUS
    // {2}\r\n", and its two bytes open the next.
    current_ += '{' + QByteArray::number(text.size()) + "}\r\n";
    command_.parts.push_back(current_);
    current_ = text;
    return *this;
}

CommandBuilder& CommandBuilder::literal(const QByteArray& bytes) {
    if (bytes.contains('\0')) has_nul_ = true;
    current_ += " {" + QByteArray::number(bytes.size()) + "}\r\n";
    command_.parts.push_back(current_);
    current_ = bytes;
    return *this;
}

host::Result<Command> CommandBuilder::build() const {
    if (has_nul_) {
        return host::Error{"cannot send " + QString::fromLatin1(command_.verb) +
                           ": the text contains a NUL byte, which IMAP cannot carry"};
    }
    Command out = command_;
    out.parts.push_back(current_ + "\r\n");
    return out;
}

}  // namespace mail::imap
