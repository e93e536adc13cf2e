#include "store/draft_bounds.h"

#include <set>

namespace mail {

namespace {

// Covers the C0 range, DEL and the C1 range, so tab and line breaks count as controls too.
bool is_control(char32_t c) {
    return c <= 0x1f || (c >= 0x7f && c <= 0x9f);
}

// A surrogate pair counts as one and an unpaired surrogate also as one.
std::size_t code_points(const QString& text) {
    std::size_t count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

bool has_control(const QString& text) {
    for (char32_t c : text.toUcs4())
        if (is_control(c)) return true;
    return false;
}

}  // namespace

// Trims first and cuts afterwards, so the result may end in a space: "ab cd" with a maximum of 3
// gives "ab ".
QString clean_text(const QString& text, std::size_t maximum, bool line_breaks) {
    const QString trimmed = text.trimmed();
    QString out;
    out.reserve(trimmed.size());
    std::size_t kept = 0;
    for (qsizetype i = 0; i < trimmed.size() && kept < maximum; ++i) {
        const QChar c = trimmed[i];
        // A pair is copied whole and counted once, so the cut never splits a character.
        if (c.isHighSurrogate() && i + 1 < trimmed.size() && trimmed[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(trimmed[++i]);
            ++kept;
            continue;
        }
        const char16_t u = c.unicode();
        // Dropped controls do not use up the maximum. With line_breaks off, a newline between two
        // words vanishes and joins them.
        if (is_control(u) && !(line_breaks && (u == '\t' || u == '\n' || u == '\r'))) continue;
        out.append(c);
        ++kept;
    }
    return out;
}

bool is_bounded_calendar(const QString& text) {
    // The limit applies to the UTF-8 bytes, not to the characters.
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMaxCalendarBytes) return false;
    if (bytes.contains('\0')) return false;
    if (!bytes.startsWith("BEGIN:VCALENDAR\r\n")) return false;
    // Must be a complete line; the line break that ends the first line can serve as the leading
    // one.
    if (!bytes.contains("\r\nMETHOD:REQUEST\r\n")) return false;
    // Exactly one event: none fails as well as two.
    if (bytes.count("BEGIN:VEVENT") != 1) return false;
    return bytes.endsWith("END:VCALENDAR\r\n");
}

bool content_id_is_valid(const QString& content_id) {
    const QString prefix = kContentIdPrefix;
    // The exact length is checked first, so the loop below covers precisely 64 characters.
    // Upper-case hex digits fail.
    if (!content_id.startsWith(prefix) || content_id.size() != prefix.size() + 64) return false;
    for (qsizetype i = prefix.size(); i < content_id.size(); ++i) {
        const char16_t c = content_id[i].unicode();
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool attachment_is_valid(const DraftAttachment& a) {
    if (!content_id_is_valid(a.content_id)) return false;
    const std::size_t name_length = code_points(a.filename);
    if (name_length == 0 || name_length > 180) return false;
    // Without separators the name cannot carry a path.
    if (a.filename.contains('/') || a.filename.contains('\\') || has_control(a.filename))
        return false;
    // One slash exactly: "text/plain" passes, "text" and "a/b/c" do not.
    if (code_points(a.mime) > 127 || a.mime.count('/') != 1) return false;
    return a.size <= kMaxAttachmentBytes;
}

std::vector<DraftAttachment> clean_attachment_list(const std::vector<DraftAttachment>& records) {
    std::vector<DraftAttachment> kept;
    std::set<QString> ids;
    std::uint64_t total = 0;
    for (const auto& record : records) {
        if (kept.size() >= kMaxDraftAttachments) break;
        if (!attachment_is_valid(record)) continue;
        // Each size is at most 32 MiB, so the sum cannot overflow.
        if (total + record.size > kMaxDraftAttachmentBytes) continue;
        // Tested last, so only kept records claim their id; the first of two duplicates wins.
        if (!ids.insert(record.content_id).second) continue;
        total += record.size;
        kept.push_back(record);
    }
    return kept;
}

std::optional<QString> clean_message_id(const QString& id) {
    QString bare = id.trimmed();
    // Removes one pair of brackets: " <a@b> " becomes "a@b", while a bracket left over fails the
    // loop below.
    if (bare.startsWith('<') && bare.endsWith('>')) bare = bare.mid(1, bare.size() - 2).trimmed();
    if (bare.isEmpty() || bare.size() > kMaxMessageIdChars) return std::nullopt;
    for (const QChar c : bare) {
        const char16_t u = c.unicode();
        // Leaves only printable ASCII without spaces, which the space-joined references in the
        // document depend on.
        if (u <= 0x20 || u >= 0x7f || u == '<' || u == '>') return std::nullopt;
    }
    return bare;
}

QStringList clean_references(const QStringList& ids) {
    QStringList kept;
    std::set<QString> seen;
    for (const QString& id : ids) {
        const std::optional<QString> clean = clean_message_id(id);
        // Duplicates are compared after cleaning, so "<a@b>" and "a@b" are one entry, at its first
        // position.
        if (clean && seen.insert(*clean).second) kept << *clean;
    }
    // Keeps the first entry and the last kMaxReferences - 1. If the limit were 3, a b c d e would
    // become a d e.
    if (kept.size() > kMaxReferences) {
        // The root names the thread; the newest entries name the nearest parents.
        kept.erase(kept.begin() + 1, kept.end() - (kMaxReferences - 1));
    }
    return kept;
}

DraftData clean_draft(const DraftData& draft) {
    DraftData out;
    out.to = clean_text(draft.to, 8192, false);
    out.cc = clean_text(draft.cc, 8192, false);
    out.bcc = clean_text(draft.bcc, 8192, false);
    out.subject = clean_text(draft.subject, 998, false);
    out.body = clean_text(draft.body, 262144, true);
    if (draft.html_body) out.html_body = clean_text(*draft.html_body, 262144, true);
    if (draft.calendar_ics && is_bounded_calendar(*draft.calendar_ics))
        out.calendar_ics = draft.calendar_ics;
    out.attachments = clean_attachment_list(draft.attachments);
    if (draft.in_reply_to) out.in_reply_to = clean_message_id(*draft.in_reply_to);
    out.references = clean_references(draft.references);
    // Kept so the forwarded message can still be marked once a saved forward is sent.
    if (draft.forwards) out.forwards = clean_message_id(*draft.forwards);
    // And sent from the account it was written for, once reopened.
    out.from_account = account_key(clean_text(draft.from_account, 320, false));
    return out;
}

}  // namespace mail
