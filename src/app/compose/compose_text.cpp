/*
 * Builds the recipients, subject, quoted body and threading headers that a reply or forward starts
 * from, using the message being answered. The text helpers return new values, while the threading
 * pair overwrites the draft's in_reply_to, references and forwards and leaves its other fields
 * alone. thread_reply adjusts what thread_forward produced, so a change to the forward's rules
 * reaches replies too.
 */
#include "app/compose/compose_text.h"
#include "host/core/ascii.h"
#include "store/draft_bounds.h"

#include "views/draw.h"

namespace mail {

namespace {

using host::ascii_lower;

}  // namespace

QString address_text(const MailAddress& address) {
    if (!address.name || address.name->isEmpty()) return address.email;
    return *address.name + " <" + address.email + ">";
}

QString address_list_text(const std::vector<MailAddress>& addresses) {
    QStringList parts;
    for (const MailAddress& a : addresses)
        parts << address_text(a);
    return parts.join(", ");
}

QString reply_subject(const QString& subject) {
    if (ascii_lower(subject).startsWith("re:")) return subject;
    return "Re: " + subject;
}

QString forward_subject(const QString& subject) {
    QString rest = subject;
    // Each pass strips one prefix, so "Re: FWD: Hi" shrinks to "FWD: Hi", then "Hi", and comes
    // back as "Fwd: Hi".
    for (;;) {
        const QString lower = ascii_lower(rest);
        qsizetype cut = 0;
        for (const char* prefix : {"re:", "fwd:", "fw:"}) {
            if (lower.startsWith(QLatin1String(prefix))) cut = qsizetype(qstrlen(prefix));
        }
        if (cut == 0) break;
        rest = rest.mid(cut).trimmed();
    }
    return "Fwd: " + rest;
}

QString reply_body(const MailMessage& message) {
    QString quoted = message.body;
    quoted.remove('\r');
    // Marks only the lines after a break; the first line gets its "> " from the format string
    // below.
    quoted.replace("\n", "\n> ");
    const QString name = message.from.name && !message.from.name->trimmed().isEmpty()
                             ? message.from.name->trimmed()
                             : message.from.email;
    // One arg call fills all three places at once, so a "%1" inside the name or body stays
    // literal.
    return QString("\n\nOn %1, %2 wrote:\n> %3").arg(full_date(message.date), name, quoted);
}

QString forward_body(const MailMessage& message) {
    return QString("\n\n---------- Forwarded message ----------\nFrom: %1\nSubject: %2\n\n%3")
        .arg(address_text(message.from), message.subject, message.body);
}

void thread_reply(DraftData& draft, const MailMessage& message) {
    thread_forward(draft, message);
    draft.forwards.reset();
    draft.in_reply_to.reset();
    // thread_forward puts the message's own id last, so back() is the parent; the list is empty
    // when there was no usable id.
    if (!draft.references.isEmpty()) draft.in_reply_to = draft.references.back();
}

void thread_forward(DraftData& draft, const MailMessage& message) {
    draft.in_reply_to.reset();
    draft.references.clear();
    draft.forwards.reset();
    const std::optional<QString> id = clean_message_id(message.message_id.value_or(QString()));
    if (!id) return;
    draft.forwards = *id;
    QStringList references = message.references;
    // Moves an id already listed to the end: a, m, b becomes a, b, m.
    references.removeAll(*id);
    references << *id;
    // Cutting a long list keeps the first and the last entries, so the
    // message's own id is always there.
    draft.references = clean_references(references);
}

std::vector<MailAddress> reply_all_cc(const MailMessage& message, const QString& own_address) {
    // Seeding the list with both addresses lets the duplicate check below exclude them too.
    QStringList seen{ascii_lower(own_address.trimmed()), ascii_lower(message.from.email.trimmed())};
    std::vector<MailAddress> out;
    for (const auto* list : {&message.to, &message.cc}) {
        for (const MailAddress& a : *list) {
            const QString key = ascii_lower(a.email.trimmed());
            if (key.isEmpty() || seen.contains(key)) continue;
            seen << key;
            out.push_back(a);
        }
    }
    return out;
}

}  // namespace mail
