#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <optional>

#include "host/core/result.h"
#include "protocol/imap/response.h"

namespace mail::imap {

// Splits a byte stream from an IMAP server into responses. Bytes arrive in any
// pieces and are looked at once: line ends are searched only in new bytes,
// literal bytes are copied straight to their token, and every line is tokenised
// once, when its end arrives. So the work is linear in the input however it is
// split, and memory stays near what the responses keep.
//
// Bounded: a line over kMaxLine, nesting past kMaxDepth, a literal too large
// even to read past or a response whose kept tokens pass kMaxResponse is an error
// that ends the stream, except that a FETCH response with a line over kMaxLine
// (one message's flood of flags) is read past to its end and delivered with
// skipped_bytes set, so the messages around it still arrive. A literal over the
// keep limit, or one that would take the response past its budget, is read past
// and left as a skipped token, so the stream stays in step and the rest of the
// response is still delivered. Lists keep at most kMaxListItems items; more are
// read and dropped.
class ResponseParser {
  public:
    // The largest literal kept by default: a message body. Real mail this large
    // is rare; a larger one is skipped, never the whole answer.
    static constexpr qsizetype kMaxLiteral = 64 * 1024 * 1024;
    // The largest literal read past at all. Beyond this no real message exists,
    // and reading on would only burn the link for a server that lies.
    static constexpr qint64 kMaxSkippedLiteral = 2LL * 1024 * 1024 * 1024;
    // The longest line outside literals. Data lines of the commands we send hold
    // a few hundred UIDs or one FETCH's attributes; a megabyte is far beyond that.
    static constexpr qsizetype kMaxLine = 1024 * 1024;
    // What one response may keep: literal bytes plus a fixed cost per token (so a
    // line of millions of tiny tokens is bounded too). One kept body fits.
    static constexpr qsizetype kMaxResponse = kMaxLiteral + 16 * 1024 * 1024;
    // The cost charged for each kept token on top of its bytes: about what a
    // token takes in memory.
    static constexpr qsizetype kTokenCost = 64;
    // Items kept per parenthesised list. Flag lists, body structures and LIST
    // attributes hold a handful; a flood of thousands is only a server misbehaving.
    static constexpr int kMaxListItems = 1024;
    static constexpr int kMaxDepth = 64;
    // Room set aside at once for a literal to be kept: its announced size is
    // only the server's word, so more is taken as its bytes arrive.
    static constexpr qsizetype kLiteralReserve = 64 * 1024;

    void feed(const QByteArray& bytes) { feed(bytes.constData(), bytes.size()); }
    void feed(const char* data, qsizetype size);
    // The next complete response, none when more bytes are needed, or an error
    // once the stream cannot be understood (the parser is then unusable).
    host::Result<std::optional<Response>> next();

    // Literals announced from now on are kept only up to this many bytes (never
    // more than kMaxLiteral); larger ones are skipped.
    void set_literal_limit(qsizetype bytes);
    qsizetype literal_limit() const { return literal_limit_; }
    // Bytes fed so far, literals included.
    qint64 bytes_fed() const { return bytes_fed_; }
    // Bytes looked at so far, counted where the parser loops over them: stays
    // within a small multiple of bytes_fed() however the input was split.
    qint64 bytes_examined() const { return examined_; }

  private:
    enum class State { Line, Literal, SkipLine, Failed };
    // What is kept of the end of each line read past: enough for the UID and
    // BODY[] with its literal announcement that may close it.
    static constexpr qsizetype kSkipTail = 128;
    // Items a list has room for once it holds one (see add()).
    static constexpr size_t kListRoom = 4;
    // An open list of the response being built; items is null while its
    // contents are dropped (past the list cap).
    struct Open {
        std::vector<Value>* items;
    };
    enum class LineEnd { Complete, Literal, Failed };

    void finish_line();
    bool start_skipping();
    void note_skipped(const char* data, qsizetype size);
    void finish_skipped_line();
    void start_response();
    LineEnd tokenise(qsizetype from);
    Value* add(Value value);
    bool announce_literal(qsizetype& at);
    qsizetype atom_end(qsizetype at);
    qsizetype skip_spaces(qsizetype at);
    QByteArray word_at(qsizetype& at);
    QByteArrayView word_view_at(qsizetype& at);
    qsizetype quoted(qsizetype at, Value& out);
    void complete();
    void fail(const char* why);

    State state_ = State::Line;
    QByteArray line_;  // the current line so far, without its line end
    bool in_response_ = false;
    Response current_;
    std::vector<Open> open_;  // open_[0] is the response's own item list
    qsizetype cost_ = 0;      // what current_ keeps, for the response budget
    Value* literal_to_ = nullptr;
    qint64 literal_left_ = 0;
    qsizetype literal_limit_ = kMaxLiteral;
    qint64 bytes_fed_ = 0;
    qint64 examined_ = 0;
    bool skipping_ = false;  // the rest of the current response is read past
    QByteArray skip_tail_;   // the last bytes of the line being read past
    std::optional<quint32> skipped_uid_;
    std::deque<Response> ready_;
    QString error_;
};

}  // namespace mail::imap
