#include "protocol/imap/response_parser.h"

#include <algorithm>
#include <cstring>

#include "protocol/imap/uid_set.h"

namespace mail::imap {

// Asked several times of every attribute of every FETCH answer: compared in
// place, without making a QByteArray of the word each time.
bool Value::is_atom(const char* word) const {
    if (kind != Kind::Atom) return false;
    const auto length = static_cast<qsizetype>(std::strlen(word));
    return text.size() == length && qstrnicmp(text.constData(), word, length) == 0;
}

namespace {

// Asked of every response: compared in place, with no copy of either word.
bool is_status_word(QByteArrayView word) {
    static const char* const kWords[] = {"OK", "NO", "BAD", "BYE", "PREAUTH"};
    for (const char* w : kWords) {
        const auto length = static_cast<qsizetype>(std::strlen(w));
        if (word.size() == length && qstrnicmp(word.data(), w, length) == 0) return true;
    }
    return false;
}

// A stray CR or a tab inside a line separates tokens like a space.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Empty text is no number, and only ASCII digits count.
bool is_digits(const QByteArray& text) {
    if (text.isEmpty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The first "UID n" in bytes read past, found without tokenising them: the
// line may be cut anywhere.
std::optional<quint32> uid_in(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    // The bound leaves room for at least one byte after "UID ".
    for (qsizetype at = 0; at + 4 < n; ++at) {
        // The word must begin a token, so the "UID 5" inside "XUID 5" is passed over.
        if (at > 0 && bytes.at(at - 1) != ' ' && bytes.at(at - 1) != '(') continue;
        if (qstrnicmp(bytes.constData() + at, "UID ", 4) != 0) continue;
        qsizetype end = at + 4;
        while (end < n && bytes.at(end) >= '0' && bytes.at(end) <= '9')
            ++end;
        if (end < n && bytes.at(end) != ' ' && bytes.at(end) != ')') continue;
        // A number that parse_uid refuses does not end the search; a later one may still be good.
        if (auto uid = parse_uid(bytes.mid(at + 4, end - at - 4))) return uid;
    }
    return std::nullopt;
}

// "{n}", "{n+}" or "~{n}" closing a line read past: the literal's size.
std::optional<qint64> literal_at_end(const QByteArray& tail) {
    if (!tail.endsWith('}')) return std::nullopt;
    const qsizetype open = tail.lastIndexOf('{');
    if (open < 0) return std::nullopt;
    QByteArray digits = tail.mid(open + 1, tail.size() - open - 2);
    if (digits.endsWith('+')) digits.chop(1);
    // Twelve digits fit easily in a qint64, so the conversion cannot overflow. "{120+}" gives 120.
    if (!is_digits(digits) || digits.size() > 12) return std::nullopt;
    return digits.toLongLong();
}

bool has_uid(const std::vector<Value>& attributes) {
    for (size_t i = 0; i + 1 < attributes.size(); i += 2) {
        if (attributes[i].is_atom("UID")) return true;
    }
    return false;
}

Value atom(const QByteArray& text) {
    Value v;
    v.text = text;
    return v;
}

}  // namespace

// examined_ counts the bytes looked at, as a measure of work; no parsing decision in these methods
// depends on it.
qsizetype ResponseParser::skip_spaces(qsizetype at) {
    while (at < line_.size() && is_space(line_.at(at))) {
        ++at;
        ++examined_;
    }
    return at;
}

QByteArray ResponseParser::word_at(qsizetype& at) {
    return word_view_at(at).toByteArray();
}

QByteArrayView ResponseParser::word_view_at(qsizetype& at) {
    at = skip_spaces(at);
    const qsizetype start = at;
    while (at < line_.size() && !is_space(line_.at(at))) {
        ++at;
        ++examined_;
    }
    return QByteArrayView(line_.constData() + start, at - start);
}

void ResponseParser::feed(const char* data, qsizetype size) {
    bytes_fed_ += size;
    qsizetype at = 0;
    // Each turn consumes bytes for the current state: literal bytes by count, other bytes up to a
    // line feed. A line still unfinished at the end of data waits in line_ for the next call.
    while (at < size && state_ != State::Failed) {
        if (state_ == State::Literal) {
            const auto take = static_cast<qsizetype>(std::min<qint64>(literal_left_, size - at));
            // With no destination the bytes are still counted off but dropped. This is how skipped
            // literals and those in discarded lists pass without upsetting the stream.
            if (literal_to_) literal_to_->text.append(data + at, take);
            examined_ += take;
            literal_left_ -= take;
            at += take;
            if (literal_left_ == 0) {
                // After a literal the response's line goes on, so reading returns to whichever
                // line mode was in force before it.
                state_ = skipping_ ? State::SkipLine : State::Line;
                literal_to_ = nullptr;
            }
            continue;
        }
        const void* lf = std::memchr(data + at, '\n', static_cast<size_t>(size - at));
        const qsizetype end = lf ? static_cast<const char*>(lf) - data : size;
        examined_ += end - at + 1;
        if (state_ == State::SkipLine) {
            note_skipped(data + at, end - at);
            at = end;
            if (!lf) return;
            ++at;
            finish_skipped_line();
            continue;
        }
        // Checked on every piece of every line, so whether an over-long line is
        // refused never depends on how the network split it.
        if (line_.size() + (end - at) > kMaxLine) {
            // line_ is filled to exactly kMaxLine first, so the skipping code sees the same head
            // however the data arrived. With 10 bytes of room and a piece of 25, 10 go to line_
            // and 15 to note_skipped.
            const qsizetype head = kMaxLine - line_.size();
            line_.append(data + at, head);
            if (!start_skipping()) return fail("server response line is too long");
            note_skipped(data + at + head, end - at - head);
            at = end;
            if (!lf) return;
            ++at;
            finish_skipped_line();
            continue;
        }
        line_.append(data + at, end - at);
        at = end;
        if (!lf) return;
        ++at;
        // The CR is removed only once the LF is there, since the two can arrive in different
        // pieces.
        if (line_.endsWith('\r')) line_.chop(1);
        finish_line();
        // resize(0) keeps the buffer for the next line, where clear() would give it up. It also
        // runs when finish_line() announced a literal, so the text after the literal starts a
        // fresh line.
        line_.resize(0);
    }
}

host::Result<std::optional<Response>> ResponseParser::next() {
    // Responses completed before a failure are handed out first; after them each call reports the
    // error. An empty optional means more bytes are needed.
    if (!ready_.empty()) {
        Response out = std::move(ready_.front());
        ready_.pop_front();
        return std::optional<Response>(std::move(out));
    }
    if (state_ == State::Failed) return host::Error{error_};
    return std::optional<Response>{};
}

void ResponseParser::set_literal_limit(qsizetype bytes) {
    // The limit is consulted when a literal is announced, so a change does not affect one already
    // being read.
    literal_limit_ = std::clamp<qsizetype>(bytes, 0, kMaxLiteral);
}

void ResponseParser::fail(const char* why) {
    error_ = QString::fromLatin1(why);
    // feed() takes no more bytes in this state. ready_ is left alone, so finished responses can
    // still be fetched.
    state_ = State::Failed;
    skipping_ = false;
    skip_tail_ = QByteArray();
    line_ = QByteArray();
    current_ = Response{};
    open_.clear();
    literal_to_ = nullptr;
}

void ResponseParser::complete() {
    // open_ holds pointers into current_, so it must be emptied along with it before another
    // response starts.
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
    // A line inside a response follows a literal; it is read from its start with the lists in
    // open_ still open.
    if (tokenise(0) == LineEnd::Complete) complete();
}

// A FETCH response with a line past kMaxLine (line_ holds its first kMaxLine
// bytes) gives up its message, not the stream: the rest of the response is read
// past. Any other response that long cannot be understood.
bool ResponseParser::start_skipping() {
    if (in_response_) {
        if (current_.items.size() < 2 || !current_.items[1].is_atom("FETCH")) return false;
    } else {
        qsizetype at = 0;
        // The three words are read in this order, each call moving at on to the next.
        const QByteArray star = word_at(at), number = word_at(at), verb = word_at(at);
        // The attributes may follow without a space, so "FETCH(FLAGS" is accepted, while "FETCHED"
        // fails on its sixth byte.
        if (star != "*" || !is_digits(number) || !verb.toUpper().startsWith("FETCH") ||
            (verb.size() > 5 && verb.at(5) != '(')) {
            return false;
        }
        current_ = Response{};
        current_.items = {atom(number), atom("FETCH")};
        in_response_ = true;
    }
    // Makes sure items[2] is a list, since finish_skipped_line() adds the UID there without
    // checking. Attributes read from earlier lines are kept.
    if (current_.items.size() < 3 || current_.items[2].kind != Value::Kind::List) {
        Value list;
        list.kind = Value::Kind::List;
        current_.items.resize(2);
        current_.items.push_back(std::move(list));
    }
    // The head of the line is searched now because only its tail is kept from here on.
    skipped_uid_ = uid_in(line_);
    current_.skipped_bytes += line_.size();
    skip_tail_ = line_.right(kSkipTail);
    line_ = QByteArray();
    // These pointers may lead into items just removed, and skipped text is not tokenised, so both
    // are dropped.
    open_.clear();
    literal_to_ = nullptr;
    skipping_ = true;
    state_ = State::SkipLine;
    return true;
}

// Keeps the last kSkipTail bytes across pieces, so that a literal announcement split by the
// network is still seen whole at the line's end.
void ResponseParser::note_skipped(const char* data, qsizetype size) {
    current_.skipped_bytes += size;
    if (size >= kSkipTail) {
        skip_tail_ = QByteArray(data + size - kSkipTail, kSkipTail);
    } else {
        skip_tail_.append(data, size);
        if (skip_tail_.size() > kSkipTail) skip_tail_ = skip_tail_.right(kSkipTail);
    }
}

// A line read past ended: either a literal follows and the response goes on
// after it, or the response is complete.
void ResponseParser::finish_skipped_line() {
    if (skip_tail_.endsWith('\r')) skip_tail_.chop(1);
    // A UID found earlier in the response is kept; later text is searched only while there is
    // none.
    if (!skipped_uid_) skipped_uid_ = uid_in(skip_tail_);
    // Even a skipped line must have its literal honoured, or the literal's bytes would be read as
    // new lines and the stream would lose its place.
    if (const auto literal = literal_at_end(skip_tail_)) {
        if (*literal > kMaxSkippedLiteral) return fail("server literal is too large");
        current_.skipped_bytes += *literal;
        skip_tail_.clear();
        literal_left_ = *literal;
        // An empty literal has no bytes to wait for, so the rest of the line is skipped straight
        // away.
        state_ = *literal > 0 ? State::Literal : State::SkipLine;
        return;
    }
    std::vector<Value>& attributes = current_.items[2].items;
    // The UID lets the caller tell which message was given up; one already among the attributes is
    // not added twice.
    if (skipped_uid_ && !has_uid(attributes)) {
        attributes.push_back(atom("UID"));
        attributes.push_back(atom(QByteArray::number(*skipped_uid_)));
    }
    skipping_ = false;
    skip_tail_ = QByteArray();
    skipped_uid_.reset();
    state_ = State::Line;
    complete();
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
    // Views into the line: the words are copied only where they are kept.
    const QByteArrayView first = word_view_at(at);
    if (first == "*") {
        const qsizetype data_from = at;
        const QByteArrayView head = word_view_at(at);
        current_.kind = Response::Kind::Untagged;
        if (is_status_word(head)) {
            // Status responses carry free text, not tokens.
            current_.status = head.toByteArray().toUpper();
            current_.text = line_.mid(skip_spaces(at));
            return complete();
        }
        in_response_ = true;
        open_.push_back({&current_.items});
        if (tokenise(data_from) == LineEnd::Complete) complete();
        return;
    }
    current_.kind = Response::Kind::Tagged;
    current_.tag = first.toByteArray();
    current_.status = word_view_at(at).toByteArray().toUpper();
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
    // A list's first item makes room for a few: the lists of a FETCH answer
    // (its attributes, the envelope, each address) hold four and more, and
    // growing one slot at a time costs an allocation and a move of every item
    // each time. The room kept empty is charged like the tokens it could hold.
    if (top.items->capacity() == 0) {
        top.items->reserve(kListRoom);
        cost_ += (kListRoom - 1) * kTokenCost;
    }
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
            // NIL is told apart before any copy: an envelope holds several.
            if (end - at == 3 && qstrnicmp(line_.constData() + at, "NIL", 3) == 0) {
                value.kind = Value::Kind::Nil;
            } else {
                value.text = line_.mid(at, end - at);
            }
            at = end;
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
    // tokenise() has already dealt with each byte that could end an atom at once, so at least one
    // byte is consumed and its loop moves on.
    int brackets = 0;
    for (; at < line_.size(); ++at, ++examined_) {
        const char c = line_.at(at);
        if (brackets == 0 && (is_space(c) || c == '(' || c == ')' || c == '"' || c == '{')) {
            break;
        }
        if (c == '[') ++brackets;
        // A "]" without its "[" is an ordinary byte and must not take the count below zero.
        if (c == ']' && brackets > 0) --brackets;
    }
    return at;
}

qsizetype ResponseParser::quoted(qsizetype at, Value& out) {
    out.kind = Value::Kind::String;
    ++at;
    const qsizetype n = line_.size();
    // Nearly every quoted string has no escape: it is copied once, at its size.
    const char* data = line_.constData();
    const void* end = std::memchr(data + at, '"', static_cast<size_t>(n - at));
    if (end) {
        const qsizetype close = static_cast<const char*>(end) - data;
        if (!std::memchr(data + at, '\\', static_cast<size_t>(close - at))) {
            examined_ += close - at + 1;
            if (close > at) out.text = QByteArray(data + at, close - at);
            return close + 1;
        }
    }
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
        // Checked at each digit, so a long row of digits stops here before size could overflow.
        if (size > kMaxSkippedLiteral) {
            fail("server literal is too large");
            return false;
        }
        ++at;
    }
    if (at < n && line_.at(at) == '+') ++at;
    // The brace must be the last byte of the line, since the literal starts right after the line
    // end.
    if (!digits || at >= n || line_.at(at) != '}' || at + 1 != n) {
        fail("malformed literal in server response");
        return false;
    }
    Value value;
    value.kind = Value::Kind::String;
    value.literal_size = size;
    // A literal over the limit, or one that would take the response past its total cost, is
    // skipped rather than treated as an error, so the other items survive.
    const bool keep = size <= literal_limit_ && cost_ + kTokenCost + size <= kMaxResponse;
    value.skipped = !keep;
    Value* stored = add(std::move(value));
    if (state_ == State::Failed) return false;
    literal_to_ = nullptr;
    if (stored && keep) {
        cost_ += size;
        // The reservation is capped, so a large announced size takes no memory up front; the text
        // grows as bytes really arrive.
        stored->text.reserve(static_cast<qsizetype>(std::min<qint64>(size, kLiteralReserve)));
        literal_to_ = stored;
    }
    literal_left_ = size;
    // For "{0}" the state remains Line and the next bytes continue the response.
    if (size > 0) state_ = State::Literal;
    return true;
}

}  // namespace mail::imap
