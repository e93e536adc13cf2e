#include "engine/decode/decode.h"

#include <QCryptographicHash>
#include <cstring>

#include "attachments/media_type.h"
#include "engine/decode/charset.h"
#include "engine/decode/gmime_support.h"
#include "engine/decode/header_text.h"
#include "engine/decode/html_text.h"
#include "engine/decode/mime_bounds.h"
#include "store/draft_bounds.h"

namespace mail {

namespace {

// The caller's bytes lent to GMime without a copy: the array only borrows them
// and is handed back unfreed.
class BorrowedBytes {
  public:
    BorrowedBytes(const QByteArray& raw, qsizetype size)
        : array_(g_byte_array_new_take(
              reinterpret_cast<guint8*>(const_cast<char*>(raw.constData())), gsize(size))) {}
    ~BorrowedBytes() { g_byte_array_free(array_, FALSE); }
    BorrowedBytes(const BorrowedBytes&) = delete;
    BorrowedBytes& operator=(const BorrowedBytes&) = delete;
    GByteArray* get() const { return array_; }

  private:
    GByteArray* array_;
};

// A parsed message and the bytes it reads from. Parts read their content
// lazily from the stream over those bytes, so the message goes first.
struct Parsed {
    explicit Parsed(const QByteArray& raw, qsizetype size) : bytes(raw, size) {}
    BorrowedBytes bytes;
    GPtr<GMimeMessage> message;
};

// Parses raw in place (the caller keeps it alive as long as the result); cut
// tells whether parts past the structure limits were left out.
std::unique_ptr<Parsed> parse(const QByteArray& raw, bool* cut = nullptr) {
    ensure_gmime();
    const MimeBounds bounds = mime_bounds(raw);
    if (cut) *cut = bounds.cut;
    auto parsed = std::make_unique<Parsed>(raw, bounds.keep);
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(parsed->bytes.get()));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    parsed->message.reset(g_mime_parser_construct_message(parser.get(), parser_options()));
    if (!parsed->message) return nullptr;
    return parsed;
}

QString utf8_or_empty(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Every mailbox of an address header in order, groups flattened.
void collect_mailboxes(InternetAddressList* list, std::vector<MailAddress>& out) {
    const int count = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            collect_mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)),
                              out);
            continue;
        }
        const QString email =
            utf8_or_empty(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))
                .trimmed();
        if (email.isEmpty()) continue;
        out.push_back(
            MailAddress::make(utf8_or_empty(internet_address_get_name(address)).trimmed(), email));
    }
}

std::vector<MailAddress> address_header(GMimeMessage* message, const char* name,
                                        GMimeAddressType type) {
    std::vector<MailAddress> out;
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
    const char* value = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (!value) return out;
    if (!std::strstr(value, "=?")) {
        collect_mailboxes(g_mime_message_get_addresses(message, type), out);
        return out;
    }
    const QByteArray raw = raw_header(GMIME_OBJECT(message), name);
    const QByteArray merged = merge_encoded_words(raw);
    if (merged == raw) {
        // No run of encoded words to repair: the list the parser built for the
        // message holds exactly these addresses, so do not parse them twice.
        collect_mailboxes(g_mime_message_get_addresses(message, type), out);
        return out;
    }
    GPtr<InternetAddressList> list(
        internet_address_list_parse(parser_options(), merged.constData()));
    collect_mailboxes(list.get(), out);
    return out;
}

std::vector<QString> message_ids(GMimeObject* message, const char* name) {
    std::vector<QString> ids;
    const QByteArray raw = raw_header(message, name);
    if (raw.isEmpty()) return ids;
    GMimeReferences* refs = g_mime_references_parse(parser_options(), raw.constData());
    if (!refs) return ids;
    for (int i = 0; i < g_mime_references_length(refs); ++i) {
        const QString id = utf8_or_empty(g_mime_references_get_message_id(refs, i)).trimmed();
        if (!id.isEmpty()) ids.push_back(id);
    }
    g_mime_references_free(refs);
    return ids;
}

std::optional<QString> thread_reference(GMimeObject* message) {
    // References lists the thread from its root; In-Reply-To names the parent.
    if (const std::vector<QString> refs = message_ids(message, "References"); !refs.empty()) {
        return refs.front();
    }
    if (const std::vector<QString> parents = message_ids(message, "In-Reply-To");
        !parents.empty()) {
        return parents.back();
    }
    return std::nullopt;
}

// The one message this one answers; an In-Reply-To naming several ids names
// no single parent.
std::optional<QString> parent_id(GMimeObject* message) {
    const std::vector<QString> ids = message_ids(message, "In-Reply-To");
    return ids.size() == 1 ? clean_message_id(ids.front()) : std::nullopt;
}

// What a reply to this message lists before the message's own id.
QStringList ancestors(GMimeObject* message, const std::optional<QString>& parent) {
    const std::vector<QString> ids = message_ids(message, "References");
    if (ids.empty()) return parent ? QStringList{*parent} : QStringList();
    return clean_references(QStringList(ids.begin(), ids.end()));
}

// A parameter re-read from the raw header with its encoded words merged, for
// the rare names that GMime would cut short.
QString reparsed_parameter(GMimeObject* part, const char* header, const char* parameter) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(part);
    GMimeHeader* found = headers ? g_mime_header_list_get_header(headers, header) : nullptr;
    const char* value = found ? g_mime_header_get_raw_value(found) : nullptr;
    if (!value || !std::strstr(value, "=?")) return {};
    const QByteArray raw = raw_header(part, header);
    if (!raw.contains("=?")) return {};
    const QByteArray merged = merge_encoded_words(raw);
    if (qstrcmp(header, "Content-Disposition") == 0) {
        GPtr<GMimeContentDisposition> disposition(
            g_mime_content_disposition_parse(parser_options(), merged.constData()));
        return disposition ? utf8_or_empty(g_mime_content_disposition_get_parameter(
                                 disposition.get(), parameter))
                           : QString();
    }
    GPtr<GMimeContentType> type(g_mime_content_type_parse(parser_options(), merged.constData()));
    return type ? utf8_or_empty(g_mime_content_type_get_parameter(type.get(), parameter))
                : QString();
}

QString file_name(GMimeObject* part) {
    QString name = reparsed_parameter(part, "Content-Disposition", "filename");
    if (name.isEmpty()) {
        name = utf8_or_empty(g_mime_object_get_content_disposition_parameter(part, "filename"));
    }
    if (name.isEmpty()) name = reparsed_parameter(part, "Content-Type", "name");
    if (name.isEmpty())
        name = utf8_or_empty(g_mime_object_get_content_type_parameter(part, "name"));
    return name.trimmed();
}

MessageAttachment make_attachment(QString name, QByteArray data) {
    if (name.isEmpty()) name = QStringLiteral("attachment.bin");
    MessageAttachment attachment;
    attachment.mime = QString::fromLatin1(media_type_for_name(name));
    attachment.filename = std::move(name);
    attachment.size = static_cast<std::uint64_t>(data.size());
    attachment.loaded = attachment.size > 0;
    attachment.data = std::move(data);
    return attachment;
}

QByteArray object_bytes(GMimeObject* object) {
    GPtr<GMimeStream> sink(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, nullptr, sink.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data),
                      static_cast<qsizetype>(bytes->len));
}

QString part_text(GMimePart* part) {
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    QString text = decode_charset(part_content_view(part), QByteArray(charset ? charset : ""));
    // Mail travels with CRLF; the views and the editor work with bare line feeds.
    // One pass in place, and none at all for text without a carriage return.
    qsizetype at = text.indexOf(u'\r');
    if (at < 0) return text;
    QChar* data = text.data();
    const qsizetype size = text.size();
    qsizetype kept = at;
    for (; at < size; ++at) {
        if (data[at] == u'\r' && at + 1 < size && data[at + 1] == u'\n') continue;
        data[kept++] = data[at];
    }
    text.truncate(kept);
    return text;
}

struct BodyParts {
    std::optional<QString> plain;
    std::optional<QString> first_html;
    std::optional<QString> html;  // first HTML part that is not blank
    std::vector<MessageAttachment> attachments;
};

bool is_attachment_disposition(GMimeObject* part) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

void take_leaf(GMimePart* part, BodyParts& body) {
    GMimeObject* object = GMIME_OBJECT(part);
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const bool plain = type && g_mime_content_type_is_type(type, "text", "plain");
    const bool html = type && g_mime_content_type_is_type(type, "text", "html");
    // A named text part shown inline is a file someone attached, not the message.
    QString name = file_name(object);
    const bool body_part = (plain || html) && !is_attachment_disposition(object) && name.isEmpty();
    if (!body_part) {
        body.attachments.push_back(make_attachment(std::move(name), part_content(part)));
        return;
    }
    if (plain) {
        if (!body.plain) body.plain = part_text(part);
        return;
    }
    if (body.html) return;
    QString text = part_text(part);
    if (!body.first_html) body.first_html = text;
    if (!text.trimmed().isEmpty()) body.html = std::move(text);
}

void walk(GMimeObject* object, BodyParts& body) {
    if (!object) return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            walk(g_mime_multipart_get_part(multipart, i), body);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        // A forwarded or bounced message travels whole, as a file the user can save.
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        const QByteArray bytes = inner ? object_bytes(GMIME_OBJECT(inner)) : QByteArray();
        body.attachments.push_back(make_attachment(file_name(object), bytes));
        return;
    }
    if (GMIME_IS_PART(object)) take_leaf(GMIME_PART(object), body);
}

QString subject_of(GMimeObject* message) {
    bool present = false;
    const QByteArray raw = raw_header(message, "Subject", &present);
    const QString subject = present ? decode_header_text(raw) : QString();
    return subject.isEmpty() ? QStringLiteral("(no subject)") : subject;
}

MailAddress sender_of(GMimeMessage* message) {
    const std::vector<MailAddress> from = address_header(message, "From", GMIME_ADDRESS_TYPE_FROM);
    if (from.empty()) return MailAddress{QString::fromLatin1(kUnknownSenderAddress), std::nullopt};
    return from.front();
}

}  // namespace

MessageId content_message_id(const QByteArray& raw) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("mail.content-id\0", 16));
    hash.addData(raw);
    const QByteArray digest = hash.result();
    MessageId id{};
    std::memcpy(id.data(), digest.constData(), id.size());
    return id;
}

std::optional<MailMessage> decode_message(const QByteArray& raw, std::int64_t date,
                                          FolderRole folder) {
    bool cut = false;
    const std::unique_ptr<Parsed> holder = parse(raw, &cut);
    if (!holder) return std::nullopt;
    GMimeMessage* parsed = holder->message.get();
    GMimeObject* message = GMIME_OBJECT(parsed);

    MailMessage out;
    out.parts_left_out = cut;
    out.from = sender_of(parsed);
    out.to = address_header(parsed, "To", GMIME_ADDRESS_TYPE_TO);
    out.cc = address_header(parsed, "Cc", GMIME_ADDRESS_TYPE_CC);
    out.subject = subject_of(message);

    BodyParts body;
    walk(g_mime_message_get_mime_part(parsed), body);
    out.html_body = body.html;
    if (body.plain) {
        out.body = *body.plain;
    } else if (body.html || body.first_html) {
        out.body = html_to_text(body.html ? *body.html : *body.first_html);
    }
    out.attachments = std::move(body.attachments);

    if (const char* id = g_mime_message_get_message_id(parsed)) {
        out.message_id = QString::fromUtf8(id);
    }
    out.thread_ref = thread_reference(message);
    out.in_reply_to = parent_id(message);
    out.references = ancestors(message, out.in_reply_to);
    out.date = date;
    out.folder = folder;
    // A message without a usable Message-ID is identified by its bytes, so that
    // fetching it again finds the same message rather than adding a copy.
    const std::optional<MessageId> hashed =
        out.message_id ? message_id_hash(*out.message_id) : std::nullopt;
    out.id = hashed ? *hashed : content_message_id(raw);
    return out;
}

std::optional<std::int64_t> date_header_minutes(const QByteArray& raw) {
    const std::unique_ptr<Parsed> parsed = parse(raw);
    if (!parsed) return std::nullopt;
    GDateTime* date = g_mime_message_get_date(parsed->message.get());
    if (!date) return std::nullopt;
    return static_cast<std::int64_t>(g_date_time_to_unix(date)) / 60;
}

}  // namespace mail
