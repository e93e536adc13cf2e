#include "protocol/imap/response_parser.h"

#include <algorithm>
#include <cstring>

namespace mail::imap {

bool Value::is_atom(const char* word) const {
    return kind == Kind::Atom && text.compare(QByteArray(word), Qt::CaseInsensitive) == 0;
}

namespace {

bool is_status_word(const QByteArray& word) {
    static const char* const kWords[] = {"OK", "NO", "BAD", "BYE", "PREAUTH"};
    for (const char* w : kWords) {
        if (word.compare(QByteArray(w), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// A stray CR or a tab inside a line separates tokens like a space.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

qsizetype ResponseParser::skip_spaces(qsizetype at) {
    while (at < line_.size() && is_space(line_.at(at))) {
        ++at;
        ++examined_;
    }
    return at;
}

QByteArray ResponseParser::word_at(qsizetype& at) {
    at = skip_spaces(at);
    const qsizetype start = at;
    while (at < line_.size() && !is_space(line_.at(at))) {
        ++at;
        ++examined_;
    }
    return line_.mid(start, at - start);
}

void ResponseParser::feed(const char* data, qsizetype size) {
    bytes_fed_ += size;
    qsizetype at = 0;
    while (at < size && state_ != State::Failed) {
        if (state_ == State::Literal) {
            const auto take = static_cast<qsizetype>(std::min<qint64>(literal_left_, size - at));
            if (literal_to_) literal_to_->text.append(data + at, take);
            examined_ += take;
            literal_left_ -= take;
            at += take;
            if (literal_left_ == 0) {
                state_ = State::Line;
                literal_to_ = nullptr;
            }
            continue;
        }
        const void* lf = std::memchr(data + at, '\n', static_cast<size_t>(size - at));
        const qsizetype end = lf ? static_cast<const char*>(lf) - data : size;
        examined_ += end - at + 1;
        // Checked on every piece of every line, so whether an over-long line is
        // refused never depends on how the network split it.
        if (line_.size() + (end - at) > kMaxLine) return fail("server response line is too long");
        line_.append(data + at, end - at);
        at = end;
        if (!lf) return;
        ++at;
        if (line_.endsWith('\r')) line_.chop(1);
        finish_line();
        line_.resize(0);
    }
}

host::Result<std::optional<Response>> ResponseParser::next() {
    if (!ready_.empty()) {
        Response out = std::move(ready_.front());
        ready_.pop_front();
        return std::optional<Response>(std::move(out));
    }
    if (state_ == State::Failed) return host::Error{error_};
    return std::optional<Response>{};
}

void ResponseParser::set_literal_limit(qsizetype bytes) {
    literal_limit_ = std::clamp<qsizetype>(bytes, 0, kMaxLiteral);
}

void ResponseParser::fail(const char* why) {
    error_ = QString::fromLatin1(why);
    state_ = State::Failed;
    line_ = QByteArray();
    current_ = Response{};
    open_.clear();
    literal_to_ = nullptr;
}

void ResponseParser::complete() {
    ready_.push_back(std::move(current_));
    current_ = Response{};
    in_response_ = false;
    open_.clear();
    cost_ = 0;
}

void ResponseParser::finish_line() {
    if (!in_response_) {
        if (!line_.isEmpty()) start_response();  // blank lines between responses carry nothing
        return;
    }
    if (tokenise(0) == LineEnd::Complete) complete();
}

void ResponseParser::start_response() {
    current_ = Response{};
    cost_ = 0;
    if (line_.startsWith('+')) {
        current_.kind = Response::Kind::Continuation;
        current_.text = line_.mid(line_.size() > 1 && line_.at(1) == ' ' ? 2 : 1);
        return complete();
    }
    qsizetype at = 0;
    const QByteArray first = word_at(at);
    if (first == "*") {
        const qsizetype data_from = at;
        const QByteArray head = word_at(at);
        current_.kind = Response::Kind::Untagged;
        if (is_status_word(head)) {
            // Status responses carry free text, not tokens.
            current_.status = head.toUpper();
            current_.text = line_.mid(skip_spaces(at));
            return complete();
        }
        in_response_ = true;
        open_.push_back({&current_.items});
        if (tokenise(data_from) == LineEnd::Complete) complete();
        return;
    }
    current_.kind = Response::Kind::Tagged;
    current_.tag = first;
    current_.status = word_at(at).toUpper();
    current_.text = line_.mid(skip_spaces(at));
    complete();
}

Value* ResponseParser::add(Value value) {
    const Open& top = open_.back();
    if (!top.items) return nullptr;
    if (open_.size() > 1 && top.items->size() >= static_cast<size_t>(kMaxListItems)) {
        return nullptr;
    }
    cost_ += kTokenCost + value.text.size();
    if (cost_ > kMaxResponse) {
        fail("server response is too large");
        return nullptr;
    }
    top.items->push_back(std::move(value));
    return &top.items->back();
}

ResponseParser::LineEnd ResponseParser::tokenise(qsizetype at) {
    const qsizetype n = line_.size();
    for (;;) {
        at = skip_spaces(at);
        if (at >= n) break;
        ++examined_;
        const char c = line_.at(at);
        if (c == '(') {
            if (open_.size() - 1 >= static_cast<size_t>(kMaxDepth)) {
                fail("server response is nested too deeply");
                return LineEnd::Failed;
            }
            ++at;
            Value list;
            list.kind = Value::Kind::List;
            Value* kept = add(std::move(list));
            if (state_ == State::Failed) return LineEnd::Failed;
            open_.push_back({kept ? &kept->items : nullptr});
            continue;
        }
        if (c == ')') {
            ++at;
            if (open_.size() > 1) open_.pop_back();  // a stray one at the top carries nothing
            continue;
        }
        if (c == '{' || (c == '~' && at + 1 < n && line_.at(at + 1) == '{')) {
            return announce_literal(at) ? LineEnd::Literal : LineEnd::Failed;
        }
        Value value;
        if (c == '"') {
            at = quoted(at, value);
            if (at < 0) return LineEnd::Failed;
        } else {
            const qsizetype end = atom_end(at);
            value.text = line_.mid(at, end - at);
            at = end;
            if (value.text.compare("NIL", Qt::CaseInsensitive) == 0) {
                value.kind = Value::Kind::Nil;
                value.text.clear();
            }
        }
        add(std::move(value));
        if (state_ == State::Failed) return LineEnd::Failed;
    }
    if (open_.size() > 1) {
        fail("server response ends inside a list");
        return LineEnd::Failed;
    }
    return LineEnd::Complete;
}

// Atoms run to a space, parenthesis, quote or brace, except inside brackets:
// "BODY[HEADER.FIELDS (DATE SUBJECT)]" is one atom.
qsizetype ResponseParser::atom_end(qsizetype at) {
    int brackets = 0;
    for (; at < line_.size(); ++at, ++examined_) {
        const char c = line_.at(at);
        if (brackets == 0 && (is_space(c) || c == '(' || c == ')' || c == '"' || c == '{')) {
            break;
        }
        if (c == '[') ++brackets;
        if (c == ']' && brackets > 0) --brackets;
    }
    return at;
}

qsizetype ResponseParser::quoted(qsizetype at, Value& out) {
    out.kind = Value::Kind::String;
    ++at;
    const qsizetype n = line_.size();
    while (at < n) {
        qsizetype run = at;
        while (run < n && line_.at(run) != '"' && line_.at(run) != '\\')
            ++run;
        examined_ += run - at + 1;
        out.text.append(line_.constData() + at, run - at);
        at = run;
        if (at >= n) break;
        if (line_.at(at) == '"') return at + 1;
        if (at + 1 >= n) break;
        out.text.append(line_.at(at + 1));  // the escaped character itself
        at += 2;
    }
    fail("quoted string runs past the end of the line");
    return -1;
}

// "{n}", "{n+}" or "~{n}" ends the line; the next n bytes are the literal.
bool ResponseParser::announce_literal(qsizetype& at) {
    const qsizetype n = line_.size();
    if (line_.at(at) == '~') ++at;
    ++at;
    qint64 size = 0;
    bool digits = false;
    while (at < n && line_.at(at) >= '0' && line_.at(at) <= '9') {
        ++examined_;
        size = size * 10 + (line_.at(at) - '0');
        digits = true;
        if (size > kMaxSkippedLiteral) {
            fail("server literal is too large");
            return false;
        }
        ++at;
    }
    if (at < n && line_.at(at) == '+') ++at;
    if (!digits || at >= n || line_.at(at) != '}' || at + 1 != n) {
        fail("malformed literal in server response");
        return false;
    }
    Value value;
    value.kind = Value::Kind::String;
    value.literal_size = size;
    const bool keep = size <= literal_limit_ && cost_ + kTokenCost + size <= kMaxResponse;
    value.skipped = !keep;
    Value* stored = add(std::move(value));
    if (state_ == State::Failed) return false;
    literal_to_ = nullptr;
    if (stored && keep) {
        cost_ += size;
        stored->text.reserve(static_cast<qsizetype>(std::min<qint64>(size, kLiteralReserve)));
        literal_to_ = stored;
    }
    literal_left_ = size;
    if (size > 0) state_ = State::Literal;
    return true;
}

}  // namespace mail::imap
