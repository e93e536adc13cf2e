/*
 * Turns a draft into the bytes of a MIME message through GMime. build_mime fills in the headers,
 * lets content_of assemble the body tree, writes it all into a memory stream and passes the result
 * to headers_are_own before handing it out. Typed values are defended twice: control characters
 * are refused in addresses and flattened by single_line in names, subject and file names, and the
 * written header is then checked line by line. Large buffers are dropped as soon as the next stage
 * has its own copy, so the order of the resets matters.
 */
#include "engine/outgoing/mime_build.h"

#include <QUuid>

#include "engine/decode/gmime_support.h"
#include "engine/outgoing/address.h"
#include "protocol/smtp/command.h"
#include "store/draft_bounds.h"

namespace mail {

namespace {

// The only header fields the top level of a built message may hold; anything
// else would mean a value escaped its field.
const char* const kOwnHeaders[] = {"from",
                                   "to",
                                   "cc",
                                   "subject",
                                   "date",
                                   "message-id",
                                   "in-reply-to",
                                   "references",
                                   "mime-version",
                                   "content-type",
                                   "content-transfer-encoding"};

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

// Refuses control characters in an address but only flattens them in a name: changing an address
// could send mail elsewhere, changing a name only alters what is displayed.
host::Status add_mailboxes(GMimeMessage* message, GMimeAddressType type,
                           const std::vector<MailAddress>& addresses) {
    // Collected apart and appended once: the message re-encodes its header on
    // every change of its own list, which would be quadratic in the recipients.
    GPtr<InternetAddressList> list(internet_address_list_new());
    for (const MailAddress& a : addresses) {
        if (smtp::has_control_character(a.email)) {
            return host::Error{"the address \"" + single_line(a.email) +
                               "\" holds a line break or a control character"};
        }
        const QByteArray name = utf8(single_line(a.name.value_or(QString())));
        // A null name yields a bare address without a display name. The temporary byte arrays live
        // until the call ends, by which time GMime has copied the strings.
        GPtr<InternetAddress> mailbox(internet_address_mailbox_new(
            name.isEmpty() ? nullptr : name.constData(), utf8(a.email).constData()));
        internet_address_list_add(list.get(), mailbox.get());
    }
    // With no recipients the message's own list is left untouched.
    if (!addresses.empty()) {
        internet_address_list_append(g_mime_message_get_addresses(message, type), list.get());
    }
    return host::ok_status();
}

// Always UTF-8 bytes under a "utf-8" label. g_mime_text_part_set_text is not
// used: it converts a text that fits a smaller charset (Latin-1, say) to that
// charset, so any label set afterwards would lie about the bytes.
GPtr<GMimeTextPart> text_part(const char* subtype, const QString& text) {
    GPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype(subtype));
    GMimePart* p = GMIME_PART(part.get());
    const QByteArray bytes = utf8(text);
    GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    // The default encoding tells GMime that the stream holds raw content, so it encodes the bytes
    // on writing rather than taking them as already encoded.
    GPtr<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(p, wrapper.get());
    g_mime_text_part_set_charset(part.get(), "utf-8");
    // Has to follow g_mime_part_set_content, because the choice is made by scanning the content.
    // The 7-bit constraint keeps non-ASCII text from going out as raw 8-bit bytes.
    g_mime_part_set_content_encoding(
        p, g_mime_part_get_best_content_encoding(p, GMIME_ENCODING_CONSTRAINT_7BIT));
    return part;
}

// Works on text parts too, since GMimeTextPart derives from GMimePart. A name that is blank after
// cleaning becomes "attachment", so the part is never left without one.
void mark_attachment(GMimeObject* object, const QString& filename) {
    g_mime_object_set_disposition(object, "attachment");
    QString name = single_line(filename).trimmed();
    if (name.isEmpty()) name = "attachment";
    g_mime_part_set_filename(GMIME_PART(object), utf8(name).constData());
}

GPtr<GMimePart> attachment_part(const DraftAttachment& a, const QByteArray& content) {
    GPtr<GMimePart> part(g_mime_part_new());
    QString type = a.mime.trimmed();
    // The declared type comes with the draft and is not relied on: an empty one, one with control
    // characters or one without a slash, such as "pdf", becomes the generic binary type.
    if (type.isEmpty() || smtp::has_control_character(type) || !type.contains('/')) {
        type = "application/octet-stream";
    }
    GPtr<GMimeContentType> ct(g_mime_content_type_parse(parser_options(), utf8(type).constData()));
    // If parsing gives nothing, the part keeps the application/octet-stream type it was created
    // with.
    if (ct) g_mime_object_set_content_type(GMIME_OBJECT(part.get()), ct.get());
    // Comes after the content type is set: the file name is also stored as a parameter of that
    // type, and replacing the type later would drop it.
    mark_attachment(GMIME_OBJECT(part.get()), a.filename);
    GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(content.constData(), size_t(content.size())));
    GPtr<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), wrapper.get());
    // Base64 whatever the content: it survives every relay byte for byte.
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return part;
}

GPtr<GMimeObject> body_of(const OutgoingMessage& outgoing) {
    GPtr<GMimeTextPart> plain = text_part("plain", outgoing.body);
    // release passes the reference on to the wrapper of the base type, so the part is neither
    // freed here nor counted twice.
    if (!outgoing.html_body) return GPtr<GMimeObject>(GMIME_OBJECT(plain.release()));
    GPtr<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
    // Plain text goes first because readers of multipart/alternative prefer the last form they can
    // show, here the HTML.
    g_mime_multipart_add(alternative.get(), GMIME_OBJECT(plain.get()));
    GPtr<GMimeTextPart> html = text_part("html", *outgoing.html_body);
    g_mime_multipart_add(alternative.get(), GMIME_OBJECT(html.get()));
    return GPtr<GMimeObject>(GMIME_OBJECT(alternative.release()));
}

// Nests the body, then the attachments in draft order, then the invitation. The raw attachment
// sizes are added to attached_bytes, which the caller must start at zero; build_mime uses the sum
// to size its output buffer. The first attachment that cannot be read ends the build, so a message
// never goes out with one silently missing.
host::Result<GPtr<GMimeObject>> content_of(const OutgoingMessage& outgoing,
                                           const AttachmentSource& attachments,
                                           qsizetype& attached_bytes) {
    GPtr<GMimeObject> body = body_of(outgoing);
    // Without extras the body itself becomes the top level, with no multipart/mixed around a
    // single child.
    if (outgoing.attachments.empty() && !outgoing.calendar_ics) return body;
    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), body.get());
    for (const DraftAttachment& a : outgoing.attachments) {
        // Calling an empty std::function would throw, so a source that was never set is turned
        // into an ordinary error.
        if (!attachments) return host::Error{"the attachment " + a.filename + " is not available"};
        GPtr<GMimePart> part;
        {
            // The staged bytes are let go as soon as GMime holds its own copy.
            auto content = attachments(a);
            if (!content) return host::Error{content.error()};
            part = attachment_part(a, content.value());
            attached_bytes += content.value().size();
        }
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
    }
    if (outgoing.calendar_ics) {
        GPtr<GMimeTextPart> invitation = text_part("calendar", *outgoing.calendar_ics);
        // Calendar programs read this parameter to treat the part as an invitation to answer
        // rather than as a plain calendar file.
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(invitation.get()), "method",
                                                 "REQUEST");
        mark_attachment(GMIME_OBJECT(invitation.get()), "invitation.ics");
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(invitation.get()));
    }
    return GPtr<GMimeObject>(GMIME_OBJECT(mixed.release()));
}

// In-Reply-To and References of an answer (RFC 5322 §3.6.4), each id in
// angle brackets. An id that could break the header (white space, a bracket,
// a control or non-ASCII character) is left out, never written half-valid.
void add_thread_headers(GMimeMessage* message, const OutgoingMessage& outgoing) {
    const auto bracketed = [](const QString& id) { return "<" + id.toLatin1() + ">"; };
    GMimeObject* object = GMIME_OBJECT(message);
    if (const std::optional<QString> parent =
            clean_message_id(outgoing.in_reply_to.value_or(QString()))) {
        g_mime_object_set_header(object, "In-Reply-To", bracketed(*parent).constData(), nullptr);
    }
    QByteArrayList references;
    for (const QString& id : clean_references(outgoing.references))
        references << bracketed(id);
    if (!references.isEmpty())
        g_mime_object_set_header(object, "References", references.join(' ').constData(), nullptr);
}

// Picks the right-hand side of the Message-ID. A sender that fails the address check, or whose
// domain is an address literal, gets the reserved name mail.invalid, so an id can be made in
// either case.
QByteArray message_id_domain(const QString& sender) {
    if (!address_problem(sender).isEmpty()) return "mail.invalid";
    const QString wire = envelope_address(sender);
    // The last "@" is the one to split at: a quoted local part may hold others, a checked domain
    // cannot.
    const QString domain = wire.mid(wire.lastIndexOf('@') + 1);
    return domain.startsWith('[') ? QByteArray("mail.invalid") : domain.toLatin1();
}

bool is_own_header(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    // Covers both a missing colon (-1) and a line that starts with one (0); neither has a field
    // name.
    if (colon <= 0) return false;
    const QByteArray name = line.left(colon).toLower();
    for (const char* own : kOwnHeaders) {
        if (name == own) return true;
    }
    return false;
}

// A last look at what was written: every top-level header line is one of ours
// or the folded continuation of one.
bool headers_are_own(const QByteArray& message) {
    // The first empty line ends the top-level header, so headers of inner parts are not examined.
    // A message without that line is rejected.
    const qsizetype end = message.indexOf("\r\n\r\n");
    if (end < 0) return false;
    for (const QByteArray& line : message.left(end).split('\n')) {
        // Splitting at LF leaves a CR on each line but the last, which was cut before its line
        // end. A CR still present after this is a stray one inside a line, and some readers would
        // take it for a line break.
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        if (l.contains('\r')) return false;
        if (l.startsWith(' ') || l.startsWith('\t')) continue;
        if (!is_own_header(l)) return false;
    }
    return true;
}

}  // namespace

QString single_line(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0x2028 ||
            c.unicode() == 0x2029) {
            // A NUL vanishes without leaving a space, so "a", NUL, "b" gives "ab", while "a", CR,
            // LF, "b" gives "a b". Typed spaces are kept: a line feed followed by a space yields
            // two.
            if (c.unicode() == 0) continue;
            if (!space) out += ' ';
            space = true;
            continue;
        }
        out += c;
        space = false;
    }
    return out;
}

host::Result<QByteArray> build_mime(const MailAddress& sender, const OutgoingMessage& outgoing,
                                    const AttachmentSource& attachments) {
    // Must come before the first GMime call below.
    ensure_gmime();
    GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    if (auto s = add_mailboxes(message.get(), GMIME_ADDRESS_TYPE_FROM, {sender}); !s) {
        return host::Error{s.error()};
    }
    if (auto s =
            add_mailboxes(message.get(), GMIME_ADDRESS_TYPE_TO, parse_address_list(outgoing.to));
        !s) {
        return host::Error{s.error()};
    }
    if (auto s =
            add_mailboxes(message.get(), GMIME_ADDRESS_TYPE_CC, parse_address_list(outgoing.cc));
        !s) {
        return host::Error{s.error()};
    }
    // Blind copies go through the envelope only: no header names them.
    for (const MailAddress& a : parse_address_list(outgoing.bcc)) {
        if (smtp::has_control_character(a.email)) {
            return host::Error{"the address \"" + single_line(a.email) +
                               "\" holds a line break or a control character"};
        }
    }
    g_mime_message_set_subject(message.get(), utf8(single_line(outgoing.subject)).constData(),
                               "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);
    // A fresh UUID makes the id unique for each build, so building the same draft twice gives
    // different bytes. The angle brackets are added by GMime.
    const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
                          message_id_domain(sender.email);
    g_mime_message_set_message_id(message.get(), id.constData());
    add_thread_headers(message.get(), outgoing);

    qsizetype attached = 0;
    auto content = content_of(outgoing, attachments, attached);
    if (!content) return host::Error{content.error()};
    g_mime_message_set_mime_part(message.get(), content.value().get());
    // The message now holds its own reference. Keeping this one would leave the whole content
    // alive past message.reset() below, just when the output is copied.
    content.value().reset();

    GMimeFormatOptions* format = g_mime_format_options_new();
    // headers_are_own looks for CRLF pairs, so it would reject a message written with bare line
    // feeds.
    g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
    // Sized up front for base64 (4/3 plus line ends) and encoded text, so the
    // buffer is not copied as it grows: a large attachment is held fewer times.
    const qsizetype estimate = attached / 3 * 4 + attached / 38 +
                               (outgoing.body.size() + outgoing.html_body.value_or("").size() +
                                outgoing.calendar_ics.value_or("").size()) *
                                   4 +
                               64 * 1024;
    GPtr<GMimeStream> sink(
        g_mime_stream_mem_new_with_byte_array(g_byte_array_sized_new(guint(estimate))));
    const gint64 written =
        g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), format, sink.get());
    g_mime_format_options_free(format);
    if (written < 0) return host::Error{"the message could not be written"};
    message.reset();
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    // Copied while the sink is alive, because bytes points at the stream's own array.
    QByteArray out(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    sink.reset();
    if (!headers_are_own(out)) {
        return host::Error{
            "the message could not be built safely: a header value would have "
            "started a header of its own"};
    }
    return out;
}

}  // namespace mail
