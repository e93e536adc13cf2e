// The autoconfig document (Thunderbird's ISPDB format, version 1.1) read by a
// plain scan over its tags, not a full XML parser. The scan is one pass: every
// character is looked at a bounded number of times, and nothing but positions
// and a short stack of element names is kept. Anything that a plain scan could
// misread (a truncated or badly nested document, entity declarations, markup or
// references inside a value) yields no result rather than a wrong one.
#include <QStringView>
#include <vector>

#include "accounts/discovery.h"
#include "accounts/discovery_detail.h"

namespace mail {

namespace {

// Autoconfig documents are a few kilobytes; a megabyte is far beyond any real
// one and keeps a hostile server from making the scan expensive.
constexpr qsizetype kMaxDocumentChars = qsizetype(1) << 20;
// Real documents nest four deep (clientConfig, emailProvider, incomingServer,
// hostname); the cap bounds the stack whatever the input.
constexpr std::size_t kMaxDepth = 32;
// A provider's name is a few words; longer text is not a name to show.
constexpr qsizetype kMaxDisplayNameChars = 200;
// "&#x10ffff;" is the longest reference the decoder accepts.
constexpr qsizetype kMaxReferenceChars = 11;

enum class FieldKind { Hostname, Port, SocketType, Authentication, DisplayName };
constexpr int kFieldCount = 5;

// The text of one child element: absent, readable text, or unreadable (it held
// markup, a comment or a CDATA section).
struct FieldText {
    bool seen = false;
    bool readable = true;
    QStringView text;
};

struct ServerSection {
    FieldText fields[kFieldCount];
};

struct Tag {
    QStringView name;
    QStringView attributes;
    bool closing = false;
    bool self_closing = false;
};

class Scanner {
  public:
    explicit Scanner(QStringView document) : doc_(document) {}

    // False when the document is not one the scan can read with certainty.
    bool run() {
        while (pos_ < doc_.size()) {
            const qsizetype open = doc_.indexOf(u'<', pos_);
            if (open < 0) break;
            pos_ = open;
            if (!markup()) return false;
        }
        return stack_.empty() && !field_open_;
    }

    const ServerSection* imap() const { return imap_found_ ? &imap_ : nullptr; }
    const ServerSection* smtp() const { return smtp_found_ ? &smtp_ : nullptr; }
    const FieldText& display_name() const { return display_name_; }

  private:
    enum class Section { None, Imap, Smtp };

    bool starts_with_at(QStringView prefix) const { return doc_.mid(pos_).startsWith(prefix); }

    // Skips past `terminator`, searched from `from`; false when it never comes.
    bool skip_past(QStringView terminator, qsizetype from) {
        const qsizetype end = doc_.indexOf(terminator, from);
        if (end < 0) return false;
        pos_ = end + terminator.size();
        return true;
    }

    bool markup() {
        if (starts_with_at(u"<!--")) {
            taint_field();
            return skip_past(u"-->", pos_ + 4);
        }
        if (starts_with_at(u"<![CDATA[")) {
            taint_field();
            return skip_past(u"]]>", pos_ + 9);
        }
        if (starts_with_at(u"<!DOCTYPE")) return doctype();
        if (starts_with_at(u"<!")) return false;  // a declaration outside a DOCTYPE
        if (starts_with_at(u"<?")) {
            taint_field();
            return skip_past(u"?>", pos_ + 2);
        }
        const qsizetype tag_start = pos_;
        Tag tag;
        if (!read_tag(tag)) return false;
        return tag.closing ? end_element(tag, tag_start) : start_element(tag);
    }

    // A DOCTYPE with an internal subset can declare entities that a plain scan
    // would not expand; only the short form is accepted.
    bool doctype() {
        for (qsizetype i = pos_; i < doc_.size(); ++i) {
            if (doc_[i] == u'[') return false;
            if (doc_[i] == u'>') {
                pos_ = i + 1;
                return true;
            }
        }
        return false;
    }

    static bool is_space(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

    bool read_tag(Tag& tag) {
        qsizetype i = pos_ + 1;
        if (i < doc_.size() && doc_[i] == u'/') {
            tag.closing = true;
            ++i;
        }
        const qsizetype name_start = i;
        while (i < doc_.size() && !is_space(doc_[i]) && doc_[i] != u'/' && doc_[i] != u'>' &&
               doc_[i] != u'<')
            ++i;
        if (i == name_start) return false;
        tag.name = doc_.mid(name_start, i - name_start);
        const qsizetype attributes_start = i;
        QChar quote;
        for (; i < doc_.size(); ++i) {
            const QChar c = doc_[i];
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'<') {
                return false;
            } else if (c == u'>') {
                break;
            }
        }
        if (i >= doc_.size()) return false;  // truncated inside the tag
        qsizetype attributes_end = i;
        if (attributes_end > attributes_start && doc_[attributes_end - 1] == u'/') {
            tag.self_closing = true;
            --attributes_end;
        }
        tag.attributes = doc_.mid(attributes_start, attributes_end - attributes_start);
        if (tag.closing && (tag.self_closing || !tag.attributes.trimmed().isEmpty())) return false;
        pos_ = i + 1;
        return true;
    }

    void taint_field() {
        if (field_open_) current_field().readable = false;
    }

    FieldText& current_field() {
        if (open_kind_ == FieldKind::DisplayName) return display_name_;
        ServerSection& server = section_ == Section::Imap ? imap_ : smtp_;
        return server.fields[int(open_kind_)];
    }

    static bool names_protocol(QStringView attributes, QStringView protocol) {
        const QString quoted_double = u'"' + protocol.toString() + u'"';
        const QString quoted_single = u'\'' + protocol.toString() + u'\'';
        return attributes.contains(quoted_double) || attributes.contains(quoted_single);
    }

    static std::optional<FieldKind> server_field(QStringView name) {
        if (name == u"hostname") return FieldKind::Hostname;
        if (name == u"port") return FieldKind::Port;
        if (name == u"socketType") return FieldKind::SocketType;
        if (name == u"authentication") return FieldKind::Authentication;
        return std::nullopt;
    }

    void open_field(FieldKind kind, FieldText& field, bool self_closing) {
        field.seen = true;
        if (self_closing) return;  // an empty element: empty text
        field_open_ = true;
        open_kind_ = kind;
        field_depth_ = stack_.size() + 1;
        field_start_ = pos_;
    }

    bool start_element(const Tag& tag) {
        taint_field();
        const bool is_incoming = tag.name == u"incomingServer";
        const bool is_outgoing = tag.name == u"outgoingServer";
        const std::size_t depth = stack_.size() + 1;
        if (section_ != Section::None) {
            // A server inside a server is no document a plain scan can trust.
            if (is_incoming || is_outgoing) return false;
            auto kind = server_field(tag.name);
            ServerSection& server = section_ == Section::Imap ? imap_ : smtp_;
            if (kind && !field_open_ && depth == section_depth_ + 1 &&
                !server.fields[int(*kind)].seen)
                open_field(*kind, server.fields[int(*kind)], tag.self_closing);
        } else if (is_incoming && !imap_found_ && names_protocol(tag.attributes, u"imap")) {
            begin_section(Section::Imap, depth, tag.self_closing);
        } else if (is_outgoing && !smtp_found_ && names_protocol(tag.attributes, u"smtp")) {
            begin_section(Section::Smtp, depth, tag.self_closing);
        }
        if (tag.name == u"emailProvider" && provider_depth_ == 0 && !provider_seen_) {
            provider_seen_ = true;
            provider_depth_ = tag.self_closing ? 0 : depth;
        } else if (tag.name == u"displayName" && provider_depth_ != 0 &&
                   depth == provider_depth_ + 1 && !display_name_.seen && !field_open_) {
            open_field(FieldKind::DisplayName, display_name_, tag.self_closing);
        }
        if (tag.self_closing) return true;
        if (stack_.size() >= kMaxDepth) return false;
        stack_.push_back(tag.name);
        return true;
    }

    void begin_section(Section section, std::size_t depth, bool self_closing) {
        (section == Section::Imap ? imap_found_ : smtp_found_) = true;
        if (self_closing) return;  // found, with every field missing
        section_ = section;
        section_depth_ = depth;
    }

    bool end_element(const Tag& tag, qsizetype tag_start) {
        if (stack_.empty() || stack_.back() != tag.name) return false;
        const std::size_t depth = stack_.size();
        if (field_open_ && depth == field_depth_) {
            FieldText& field = current_field();
            field.text = doc_.mid(field_start_, tag_start - field_start_);
            field_open_ = false;
        }
        if (section_ != Section::None && depth == section_depth_) section_ = Section::None;
        if (provider_depth_ == depth) provider_depth_ = 0;
        stack_.pop_back();
        return true;
    }

    QStringView doc_;
    qsizetype pos_ = 0;
    std::vector<QStringView> stack_;

    Section section_ = Section::None;
    std::size_t section_depth_ = 0;
    bool imap_found_ = false;
    bool smtp_found_ = false;
    ServerSection imap_;
    ServerSection smtp_;

    bool provider_seen_ = false;
    std::size_t provider_depth_ = 0;
    FieldText display_name_;

    bool field_open_ = false;
    FieldKind open_kind_ = FieldKind::Hostname;
    std::size_t field_depth_ = 0;
    qsizetype field_start_ = 0;
};

// A field's text for a server setting: none when it was unreadable or holds an
// entity reference, which this scan does not expand.
std::optional<QStringView> plain_text(const FieldText& field) {
    if (!field.seen) return QStringView();
    if (!field.readable || field.text.contains(u'&')) return std::nullopt;
    return field.text.trimmed();
}

std::optional<QString> host_name(QStringView text) {
    if (!is_plausible_host_name(text)) return std::nullopt;
    return text.toString();
}

std::uint16_t port_number(QStringView text) {
    if (text.isEmpty() || text.size() > 5) return 0;
    std::uint32_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + std::uint32_t(c.unicode() - u'0');
    }
    return value > 65535 ? 0 : std::uint16_t(value);
}

bool offers_no_encryption(QStringView socket_type) {
    const QString upper = socket_type.toString().toUpper();
    return upper.isEmpty() || upper == u"PLAIN" || upper == u"NONE";
}

struct ServerValues {
    QString host;
    std::uint16_t port = 0;
    bool unencrypted = false;
    bool oauth = false;
};

std::optional<ServerValues> server_values(const ServerSection& section) {
    auto host_text = plain_text(section.fields[int(FieldKind::Hostname)]);
    auto port_text = plain_text(section.fields[int(FieldKind::Port)]);
    auto socket_text = plain_text(section.fields[int(FieldKind::SocketType)]);
    auto auth_text = plain_text(section.fields[int(FieldKind::Authentication)]);
    if (!host_text || !port_text || !socket_text || !auth_text) return std::nullopt;
    auto host = host_name(*host_text);
    if (!host) return std::nullopt;
    ServerValues values;
    values.host = *host;
    values.port = port_number(*port_text);
    values.unencrypted = offers_no_encryption(*socket_text);
    values.oauth = auth_text->toString().toLower().contains(u"oauth");
    return values;
}

// Decodes the five predefined entities and character references; none for any
// other reference (it would need the document's declarations).
std::optional<QString> decode_text(QStringView text) {
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        // References are short; looking further would make the scan quadratic.
        const qsizetype semicolon = text.mid(i, kMaxReferenceChars).indexOf(u';') + i;
        if (semicolon < i) return std::nullopt;
        const QStringView name = text.mid(i + 1, semicolon - i - 1);
        i = semicolon + 1;
        if (name == u"amp")
            out += u'&';
        else if (name == u"lt")
            out += u'<';
        else if (name == u"gt")
            out += u'>';
        else if (name == u"quot")
            out += u'"';
        else if (name == u"apos")
            out += u'\'';
        else if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code =
                name.startsWith(u"#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return std::nullopt;
            const char32_t point = code;
            out += QString::fromUcs4(&point, 1);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<QString> provider_name(const FieldText& field) {
    if (!field.seen || !field.readable) return std::nullopt;
    auto decoded = decode_text(field.text);
    if (!decoded) return std::nullopt;
    // One line of plain words: the name may become a sender name.
    QString name = decoded->simplified();
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (name.isEmpty() || name.size() > kMaxDisplayNameChars) return std::nullopt;
    return name;
}

}  // namespace

std::optional<DiscoveredSettings> parse_autoconfig(const QString& document) {
    if (document.size() > kMaxDocumentChars) return std::nullopt;
    Scanner scanner(document);
    if (!scanner.run() || !scanner.imap() || !scanner.smtp()) return std::nullopt;
    auto imap = server_values(*scanner.imap());
    auto smtp = server_values(*scanner.smtp());
    if (!imap || !smtp) return std::nullopt;
    DiscoveredSettings settings;
    settings.imap_host = imap->host;
    settings.imap_port = imap->port;
    settings.smtp_host = smtp->host;
    settings.smtp_port = smtp->port;
    // Encryption is never turned off by a document: IMAP is always implicit TLS
    // and SMTP's port decides between implicit TLS and STARTTLS. The offer of
    // a plain connection is reported so the user can be told.
    settings.imap_tls = true;
    settings.smtp_tls = true;
    settings.unencrypted_offered = imap->unencrypted || smtp->unencrypted;
    settings.oauth_supported = imap->oauth || smtp->oauth;
    settings.provider_name = provider_name(scanner.display_name());
    return settings;
}

}  // namespace mail
