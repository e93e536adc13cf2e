#pragma once

#include <QString>
#include <functional>

namespace host::web {

enum class TagKind { Table, Row, Cell, Other };

// One tag of the markup, as Qt's HTML reader would read it.
struct MarkupTag {
    qsizetype begin = 0;  // its '<'
    qsizetype end = 0;    // just past its '>', or the end of the markup
    qsizetype name_begin = 0;
    qsizetype name_end = 0;
    QString name;  // lower case
    bool closing = false;
    bool self_closed = false;
    TagKind kind = TagKind::Other;
    int colspan = 1;
    int rowspan = 1;
};

// Walks the markup the way QTextHtmlParser reads it (tag names after white
// space, quoted names, entities, comments, colspan), reporting every tag and
// the length of the text between tags. Every character is looked at a
// bounded number of times.
class MarkupScanner {
  public:
    explicit MarkupScanner(const QString& html) : html_(html), n_(html.size()) {}

    void run(const std::function<void(const MarkupTag&)>& on_tag,
             const std::function<void(qsizetype)>& on_text);

  private:
    bool at(char16_t c, qsizetype offset = 0) const {
        return pos_ + offset < n_ && html_.at(pos_ + offset) == c;
    }
    void eat_space();
    void skip_past(char16_t c);
    bool read_tag(MarkupTag& tag);
    void read_attributes(MarkupTag& tag);
    QString read_word();
    QString read_entity();

    const QString& html_;
    const qsizetype n_;
    qsizetype pos_ = 0;
};

}  // namespace host::web
