#include "engine/decode/mime_bounds.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "engine/decode/gmime_support.h"

namespace mail {

namespace {

using View = std::string_view;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool only_blanks(View rest) {
    for (char c : rest)
        if (!is_blank(c)) return false;
    return true;
}

bool starts_with_nocase(View text, View prefix) {
    return text.size() >= prefix.size() &&
           qstrnicmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// What one header block declares about the structure below it. Every
// Content-Type header counts, not just the one the parser will pick, so that
// the scan can only ever see more structure than the parser does, never less.
struct Declared {
    std::vector<QByteArray> boundaries;  // of multipart types
    bool embeds_message = false;         // message/rfc822 and kin
    qsizetype end = 0;                   // where the block's body starts
};

bool contains_nocase(const QByteArray& text, View word) {
    const qsizetype n = qsizetype(word.size());
    for (qsizetype i = 0; i + n <= text.size(); ++i)
        if (qstrnicmp(text.constData() + i, word.data(), std::size_t(n)) == 0) return true;
    return false;
}

void declare(const QByteArray& value, Declared& out) {
    // Most parts are leaves (text, images, files): only a type that may nest
    // is worth the parser's full reading.
    if (!contains_nocase(value, "multipart") && !contains_nocase(value, "message")) return;
    GPtr<GMimeContentType> type(g_mime_content_type_parse(parser_options(), value.constData()));
    if (!type) return;
    if (g_mime_content_type_is_type(type.get(), "multipart", "*")) {
        const char* boundary = g_mime_content_type_get_parameter(type.get(), "boundary");
        if (boundary && *boundary) out.boundaries.emplace_back(boundary);
    } else if (g_mime_content_type_is_type(type.get(), "message", "rfc822") ||
               g_mime_content_type_is_type(type.get(), "message", "global") ||
               g_mime_content_type_is_type(type.get(), "message", "news")) {
        out.embeds_message = true;
    }
}

class Scanner {
  public:
    explicit Scanner(const QByteArray& raw) : data_(raw.constData()), size_(raw.size()) {}

    MimeBounds run() {
        qsizetype pos = open_entity(0, 0);
        while (!cut_ && pos < size_) {
            if (open_.empty()) break;  // no multipart open: nothing below can open a part
            pos = next_dash_line(pos);
            if (pos >= size_) break;
            pos = boundary_line(pos);
        }
        return cut_ ? MimeBounds{cut_at_, true} : MimeBounds{size_, false};
    }

  private:
    struct Level {
        QByteArray boundary;  // empty for an embedded message
    };

    qsizetype line_end(qsizetype pos) const {
        const void* nl = std::memchr(data_ + pos, '\n', std::size_t(size_ - pos));
        return nl ? static_cast<const char*>(nl) - data_ : size_;
    }
    qsizetype next_line(qsizetype pos) const {
        const qsizetype end = line_end(pos);
        return end < size_ ? end + 1 : size_;
    }

    // The start of the next line at or after pos that begins with "--".
    qsizetype next_dash_line(qsizetype pos) const {
        while (pos < size_) {
            const void* dash = std::memchr(data_ + pos, '-', std::size_t(size_ - pos));
            if (!dash) return size_;
            const qsizetype at = static_cast<const char*>(dash) - data_;
            if ((at == 0 || data_[at - 1] == '\n') && at + 1 < size_ && data_[at + 1] == '-')
                return at;
            pos = at + 1;
        }
        return size_;
    }

    enum class Match { None, Delimiter, End };
    // Whether the line is a delimiter of the open boundary at level.
    Match match(View line, const QByteArray& boundary) const {
        if (boundary.isEmpty() || line.size() < std::size_t(boundary.size()) + 2)
            return Match::None;
        if (std::memcmp(line.data() + 2, boundary.constData(), std::size_t(boundary.size())) != 0)
            return Match::None;
        View rest = line.substr(std::size_t(boundary.size()) + 2);
        if (only_blanks(rest)) return Match::Delimiter;
        if (rest.size() >= 2 && rest[0] == '-' && rest[1] == '-' && only_blanks(rest.substr(2)))
            return Match::End;
        return Match::None;
    }

    // Which open level the line closes or divides, innermost first; -1 for none.
    int matching_level(View line, Match& kind) const {
        for (int i = int(open_.size()) - 1; i >= 0; --i) {
            kind = match(line, open_[std::size_t(i)].boundary);
            if (kind != Match::None) return i;
        }
        return -1;
    }

    View line_at(qsizetype pos) const {
        return View(data_ + pos, std::size_t(line_end(pos) - pos));
    }

    // Handles a line that starts with "--"; returns where scanning goes on.
    qsizetype boundary_line(qsizetype pos) {
        Match kind = Match::None;
        const int level = matching_level(line_at(pos), kind);
        const qsizetype after = next_line(pos);
        if (level < 0) return after;
        open_.resize(std::size_t(level) + (kind == Match::End ? 0 : 1));
        if (kind == Match::End) return after;
        return open_entity(after, pos);
    }

    // Reads the header block at pos; a part's header block is introduced by the
    // delimiter line at part_start, where the message is cut when this part is
    // one too many.
    qsizetype open_entity(qsizetype pos, qsizetype part_start) {
        for (;;) {
            if (++objects_ > kMaxMimeParts) return stop(part_start);
            const Declared declared = read_headers(pos);
            for (const QByteArray& boundary : declared.boundaries) {
                open_.push_back({boundary});
                if (int(open_.size()) > kMaxMimeDepth) return stop(part_start);
            }
            if (!declared.embeds_message) return declared.end;
            // The body is another message: its own header block follows.
            open_.push_back({});
            if (int(open_.size()) > kMaxMimeDepth) return stop(part_start);
            pos = part_start = declared.end;
        }
    }

    qsizetype stop(qsizetype at) {
        cut_ = true;
        cut_at_ = at;
        return size_;
    }

    Declared read_headers(qsizetype pos) const {
        Declared out;
        QByteArray value;  // the Content-Type being read, unfolded
        bool in_type = false;
        auto finish_type = [&] {
            if (in_type) declare(value, out);
            in_type = false;
            value.clear();
        };
        while (pos < size_) {
            const qsizetype end = line_end(pos);
            const qsizetype next = end < size_ ? end + 1 : size_;
            View line(data_ + pos, std::size_t(end - pos));
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty() || only_blanks(line)) {
                pos = next;
                break;
            }
            const char first = line[0];
            if (is_blank(first)) {
                if (in_type) value.append(line.data(), qsizetype(line.size()));
                pos = next;
                continue;
            }
            finish_type();
            if (first == '-') {
                Match kind = Match::None;
                if (line.size() >= 2 && line[1] == '-' && matching_level(line, kind) >= 0)
                    break;  // a part with no body: the boundary is read by the caller
            } else if ((first == 'c' || first == 'C') && starts_with_nocase(line, "content-type")) {
                View rest = line.substr(12);
                while (!rest.empty() && is_blank(rest.front()))
                    rest.remove_prefix(1);
                if (!rest.empty() && rest.front() == ':') {
                    in_type = true;
                    value = QByteArray(rest.data() + 1, qsizetype(rest.size()) - 1);
                }
            }
            pos = next;
        }
        finish_type();
        out.end = pos;
        return out;
    }

    const char* data_;
    qsizetype size_;
    std::vector<Level> open_;
    int objects_ = 0;
    bool cut_ = false;
    qsizetype cut_at_ = 0;
};

}  // namespace

MimeBounds mime_bounds(const QByteArray& raw) {
    ensure_gmime();
    return Scanner(raw).run();
}

}  // namespace mail
