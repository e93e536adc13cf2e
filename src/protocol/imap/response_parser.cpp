#include "protocol/imap/response_parser.h"

#include <cstring>

namespace mail::imap {

bool Value::is_atom(const char* word) const {
    return kind == Kind::Atom && text.compare(QByteArray(word), Qt::CaseInsensitive) == 0;
}

namespace {

enum class Step { Done, More, Bad };

// One parse attempt over the buffered bytes. Nothing is consumed unless the whole
// response is there, so an attempt can simply be repeated with more bytes.
class Attempt {
  public:
    Attempt(const QByteArray& buffer, qsizetype start) : buf_(buffer), at_(start) {}

    Step response(Response& out);
    qsizetype end() const { return at_; }
    qsizetype need() const { return need_; }
    const QString& error() const { return error_; }

  private:
    bool at_end() const { return at_ >= buf_.size(); }
    char peek() const { return buf_.at(at_); }
    Step more() {
        need_ = std::max(need_, buf_.size() + 1);
        return line_guard();
    }
    Step bad(const char* why) {
        error_ = QString::fromLatin1(why);
        return Step::Bad;
    }
    Step line_guard() {
        return line_bytes_ > ResponseParser::kMaxLine ? bad("server response line is too long")
                                                      : Step::More;
    }
    void skip_spaces() {
        while (!at_end() && peek() == ' ')
            advance(1);
    }
    void advance(qsizetype n) {
        at_ += n;
        line_bytes_ += n;
    }
    Step line_end();
    Step rest_of_line(QByteArray& text);
    Step word(QByteArray& text);
    Step values(std::vector<Value>& items, int depth, bool in_list);
    Step value(Value& out, int depth);
    Step quoted(Value& out);
    Step literal(Value& out);
    Step atom(Value& out);

    const QByteArray& buf_;
    qsizetype at_;
    qsizetype need_ = 0;
    qsizetype line_bytes_ = 0;  // bytes outside literals, for the line bound
    QString error_;
};

bool is_status_word(const QByteArray& word) {
    static const char* const kWords[] = {"OK", "NO", "BAD", "BYE", "PREAUTH"};
    for (const char* w : kWords) {
        if (word.compare(QByteArray(w), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// A CR LF ends a line; a bare LF is accepted from servers that forget the CR.
Step Attempt::line_end() {
    if (at_end()) return more();
    if (peek() == '\n') {
        advance(1);
        return Step::Done;
    }
    if (peek() != '\r') return bad("unexpected data at the end of a server response");
    if (at_ + 1 >= buf_.size()) return more();
    advance(buf_.at(at_ + 1) == '\n' ? 2 : 1);
    return Step::Done;
}

Step Attempt::rest_of_line(QByteArray& text) {
    const qsizetype lf = buf_.indexOf('\n', at_);
    if (lf < 0) {
        line_bytes_ += buf_.size() - at_;
        return more();
    }
    qsizetype stop = lf;
    if (stop > at_ && buf_.at(stop - 1) == '\r') --stop;
    text = buf_.mid(at_, stop - at_);
    advance(lf + 1 - at_);
    return Step::Done;
}

Step Attempt::word(QByteArray& text) {
    const qsizetype start = at_;
    while (!at_end() && peek() != ' ' && peek() != '\r' && peek() != '\n')
        advance(1);
    if (at_end()) return more();
    text = buf_.mid(start, at_ - start);
    return Step::Done;
}

Step Attempt::response(Response& out) {
    if (at_end()) return more();
    if (peek() == '+') {
        out.kind = Response::Kind::Continuation;
        advance(1);
        if (!at_end() && peek() == ' ') advance(1);
        return rest_of_line(out.text);
    }
    QByteArray first;
    if (Step s = word(first); s != Step::Done) return s;
    skip_spaces();
    if (first == "*") {
        out.kind = Response::Kind::Untagged;
        // Peek at the first word: status responses carry free text, not tokens.
        const qsizetype mark = at_;
        const qsizetype mark_bytes = line_bytes_;
        QByteArray head;
        if (Step s = word(head); s != Step::Done) return s;
        if (is_status_word(head)) {
            out.status = head.toUpper();
            skip_spaces();
            return rest_of_line(out.text);
        }
        at_ = mark;
        line_bytes_ = mark_bytes;
        if (Step s = values(out.items, 0, false); s != Step::Done) return s;
        return line_end();
    }
    out.kind = Response::Kind::Tagged;
    out.tag = first;
    QByteArray status;
    if (Step s = word(status); s != Step::Done) return s;
    out.status = status.toUpper();
    skip_spaces();
    return rest_of_line(out.text);
}

Step Attempt::values(std::vector<Value>& items, int depth, bool in_list) {
    for (;;) {
        skip_spaces();
        if (at_end()) return more();
        const char c = peek();
        if (c == '\r' || c == '\n') {
            return in_list ? bad("server response ends inside a list") : Step::Done;
        }
        if (c == ')') {
            advance(1);
            if (in_list) return Step::Done;
            continue;  // a stray closing parenthesis carries nothing
        }
        Value v;
        if (Step s = value(v, depth); s != Step::Done) return s;
        items.push_back(std::move(v));
    }
}

Step Attempt::value(Value& out, int depth) {
    const char c = peek();
    if (c == '(') {
        if (depth >= ResponseParser::kMaxDepth) return bad("server response is nested too deeply");
        advance(1);
        out.kind = Value::Kind::List;
        return values(out.items, depth + 1, true);
    }
    if (c == '"') return quoted(out);
    if (c == '{') return literal(out);
    if (c == '~' && at_ + 1 < buf_.size() && buf_.at(at_ + 1) == '{') {
        advance(1);
        return literal(out);
    }
    return atom(out);
}

Step Attempt::quoted(Value& out) {
    out.kind = Value::Kind::String;
    advance(1);
    for (;;) {
        if (at_end()) return more();
        const char c = peek();
        if (c == '"') {
            advance(1);
            return Step::Done;
        }
        if (c == '\r' || c == '\n') return bad("quoted string runs past the end of the line");
        if (c == '\\') {
            if (at_ + 1 >= buf_.size()) return more();
            advance(1);
        }
        out.text.append(peek());
        advance(1);
    }
}

Step Attempt::literal(Value& out) {
    out.kind = Value::Kind::String;
    advance(1);
    qint64 size = 0;
    bool digits = false;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
        size = size * 10 + (peek() - '0');
        digits = true;
        if (size > ResponseParser::kMaxLiteral) return bad("server literal is too large");
        advance(1);
    }
    if (!at_end() && peek() == '+') advance(1);
    if (at_end()) return more();
    if (!digits || peek() != '}') return bad("malformed literal in server response");
    advance(1);
    if (Step s = line_end(); s != Step::Done) return s;
    if (buf_.size() - at_ < size) {
        need_ = at_ + size;
        return Step::More;
    }
    out.text = buf_.mid(at_, size);
    at_ += size;  // literal bytes do not count toward the line bound
    return Step::Done;
}

Step Attempt::atom(Value& out) {
    out.kind = Value::Kind::Atom;
    const qsizetype start = at_;
    int brackets = 0;
    while (!at_end()) {
        const char c = peek();
        if (c == '\r' || c == '\n') break;
        if (brackets == 0 && (c == ' ' || c == '(' || c == ')' || c == '"' || c == '{')) break;
        if (c == '[') ++brackets;
        if (c == ']' && brackets > 0) --brackets;
        advance(1);
    }
    if (at_end()) return more();
    out.text = buf_.mid(start, at_ - start);
    if (out.text.compare("NIL", Qt::CaseInsensitive) == 0) {
        out.kind = Value::Kind::Nil;
        out.text.clear();
    }
    return Step::Done;
}

}  // namespace

void ResponseParser::feed(const QByteArray& bytes) {
    if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
        buffer_.remove(0, pos_);
        if (needed_ > 0) needed_ -= pos_;
        pos_ = 0;
    }
    buffer_.append(bytes);
}

host::Result<std::optional<Response>> ResponseParser::next() {
    if (buffered() == 0 || buffer_.size() < needed_) return std::optional<Response>{};
    Attempt attempt(buffer_, pos_);
    Response response;
    switch (attempt.response(response)) {
        case Step::Done:
            pos_ = attempt.end();
            needed_ = 0;
            return std::optional<Response>(std::move(response));
        case Step::More:
            needed_ = attempt.need();
            return std::optional<Response>{};
        case Step::Bad:
            break;
    }
    return host::Error{attempt.error()};
}

}  // namespace mail::imap
