#include "host/ui/web/markup_scanner.h"

#include <algorithm>

namespace host::web {

namespace {

// Qt's HTML reader caps colspan at this; rowspan adds no rows of its own.
constexpr int kMaxColspan = 20480;
// Stands for an entity the scan does not decode: never a letter or a digit,
// like every named entity Qt knows.
constexpr char16_t kUndecoded = u'\uFFFD';

}  // namespace

void MarkupScanner::run(const std::function<void(const MarkupTag&)>& on_tag,
                        const std::function<void(qsizetype)>& on_text) {
    while (pos_ < n_) {
        const qsizetype lt = html_.indexOf(u'<', pos_);
        const qsizetype text_end = lt < 0 ? n_ : lt;
        if (text_end > pos_) on_text(text_end - pos_);
        if (lt < 0) break;
        pos_ = lt + 1;
        MarkupTag tag;
        tag.begin = lt;
        const bool is_tag = read_tag(tag);
        tag.end = std::min(pos_, n_);
        if (is_tag) on_tag(tag);
    }
}

void MarkupScanner::eat_space() {
    while (pos_ < n_ && html_.at(pos_).isSpace() && html_.at(pos_) != QChar::ParagraphSeparator)
        ++pos_;
}

void MarkupScanner::skip_past(char16_t c) {
    const qsizetype end = html_.indexOf(c, pos_);
    pos_ = end < 0 ? n_ : end + 1;
}

// After '<'. Returns false for comments and declarations.
bool MarkupScanner::read_tag(MarkupTag& tag) {
    eat_space();
    if (at(u'!')) {
        ++pos_;
        if (at(u'-') && at(u'-', 1)) {
            const qsizetype end = html_.indexOf(QStringLiteral("-->"), pos_ + 2);
            pos_ = end < 0 ? n_ : end + 3;
        } else {
            skip_past(u'>');
        }
        return false;
    }
    tag.closing = at(u'/');
    if (tag.closing) ++pos_;
    tag.name_begin = pos_;
    QString name = read_word().toLower();
    tag.name_end = pos_;
    if (tag.closing) name = name.trimmed();
    if (name == u"table")
        tag.kind = TagKind::Table;
    else if (name == u"tr")
        tag.kind = TagKind::Row;
    else if (name == u"td" || name == u"th")
        tag.kind = TagKind::Cell;
    if (!tag.closing && pos_ < n_ && html_.at(pos_).isSpace()) read_attributes(tag);
    // The rest of the tag up to '>'; a '/' on the way closes the element.
    while (pos_ < n_ && html_.at(pos_) != u'>') {
        if (html_.at(pos_) == u'/') tag.self_closed = true;
        ++pos_;
    }
    ++pos_;
    tag.name = std::move(name);
    return true;
}

void MarkupScanner::read_attributes(MarkupTag& tag) {
    while (pos_ < n_) {
        eat_space();
        if (at(u'>') || at(u'/')) break;
        const QString key = read_word().toLower();
        if (key.isEmpty()) break;
        eat_space();
        QString value = QStringLiteral("1");
        if (at(u'=')) {
            ++pos_;
            eat_space();
            value = read_word();
        }
        if (tag.kind != TagKind::Cell || value.isEmpty()) continue;
        bool ok = false;
        const int number = value.toInt(&ok);
        if (!ok) continue;
        if (key == u"colspan") tag.colspan = std::clamp(number, 1, kMaxColspan);
        if (key == u"rowspan") tag.rowspan = std::max(1, number);
    }
}

// One word, possibly quoted, with its entities decoded.
QString MarkupScanner::read_word() {
    QString word;
    if (at(u'"')) {
        ++pos_;
        while (pos_ < n_) {
            const QChar c = html_.at(pos_++);
            if (c == u'"') break;
            if (c == u'&')
                word += read_entity();
            else
                word += c;
        }
    } else if (at(u'\'')) {
        ++pos_;
        while (pos_ < n_) {
            const QChar c = html_.at(pos_++);
            // A backslash before the quote keeps the word open.
            if (c == u'\'' && html_.at(pos_ - 2) != u'\\') break;
            word += c;
        }
    } else {
        while (pos_ < n_) {
            const QChar c = html_.at(pos_);
            if (c == u'>' || (c == u'/' && at(u'>', 1)) || c == u'<' || c == u'=' || c.isSpace())
                break;
            ++pos_;
            if (c == u'&')
                word += read_entity();
            else
                word += c;
        }
    }
    return word;
}

// After '&': a character reference of up to nine characters ending at ';'
// (or at the end of the text). When it is not one, the '&' stands alone.
QString MarkupScanner::read_entity() {
    const qsizetype start = pos_;
    qsizetype length = 0;
    bool complete = false;
    while (pos_ < n_) {
        const QChar c = html_.at(pos_++);
        if (c.isSpace() || pos_ - start > 9) {
            pos_ = start;
            return QStringLiteral("&");
        }
        if (c == u';') {
            complete = true;
            break;
        }
        ++length;
    }
    Q_UNUSED(complete);
    const QStringView entity = QStringView(html_).mid(start, length);
    if (entity.size() > 1 && entity.at(0) == u'#') {
        QStringView digits = entity.mid(1);
        int base = 10;
        if (!digits.isEmpty() && digits.at(0).toLower() == u'x') {
            digits = digits.mid(1);
            base = 16;
        }
        bool ok = false;
        const uint code = digits.toUInt(&ok, base);
        if (ok) {
            // 0x80-0x9f are read as windows-1252: punctuation, never a
            // letter or digit the scan cares about.
            if ((code >= 0x80 && code < 0xa0) || code > 0x10ffff) return QString(kUndecoded);
            const char32_t character = code;
            return QString::fromUcs4(&character, 1);
        }
    }
    // A named entity is never an ASCII letter or digit; one of letters and
    // digits only is consumed as Qt would.
    const bool named = !entity.isEmpty() && std::all_of(entity.begin(), entity.end(), [](QChar c) {
        return c.unicode() < 0x80 && c.isLetterOrNumber();
    });
    if (named) return QString(kUndecoded);
    pos_ = start;
    return QStringLiteral("&");
}

}  // namespace host::web
