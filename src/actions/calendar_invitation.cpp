/*
 * Turns the text fields of an invitation payload into a compose draft, refusing the payload at the
 * first field that breaks its rule. Arguments are read leniently into the payload, validation then
 * judges them, and saving is a separate dispatch that takes whatever draft it is handed.
 */
#include "actions/calendar_invitation.h"

namespace mail {

namespace {

bool has_control(const QString& text) {
    // Covers the C0 range, DEL and the C1 range. Tab and line breaks fall in it, so a checked
    // field stays on one line.
    for (char32_t c : text.toUcs4())
        if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return true;
    return false;
}

QString text_argument(const nlohmann::json& arguments, const char* name) {
    if (!arguments.is_object()) return {};
    const auto it = arguments.find(name);
    if (it == arguments.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

host::Result<DraftData> validate_invitation(const operation::PrepareCalendarInvitation& payload) {
    const QString to = payload.to.trimmed();
    // Limits count UTF-8 bytes after trimming. An empty recipient is refused here too, since it
    // holds no '@'.
    if (to.toUtf8().size() > kMaxInvitationRecipientBytes || !to.contains('@') || has_control(to))
        return host::Error{"invitation recipient is invalid"};
    const QString subject = payload.subject.trimmed();
    const qsizetype subject_bytes = subject.toUtf8().size();
    if (subject_bytes < 1 || subject_bytes > kMaxInvitationSubjectBytes || has_control(subject))
        return host::Error{"invitation subject is invalid"};
    // The body may span lines, so only NUL is refused and nothing is trimmed.
    if (payload.body.toUtf8().size() > kMaxInvitationBodyBytes || payload.body.contains(QChar(0)))
        return host::Error{"invitation message is too large or invalid"};
    if (!is_bounded_calendar(payload.calendar_ics))
        return host::Error{"calendar invitation is not a bounded METHOD:REQUEST VCALENDAR"};
    DraftData draft;
    draft.to = to;
    draft.subject = subject;
    draft.body = payload.body;
    draft.calendar_ics = payload.calendar_ics;
    return draft;
}

operation::PrepareCalendarInvitation invitation_from_arguments(const nlohmann::json& arguments) {
    return {text_argument(arguments, "to"), text_argument(arguments, "subject"),
            text_argument(arguments, "body"), text_argument(arguments, "calendar_ics")};
}

host::Status dispatch_save_draft(host::actions::ActionHost& host, const DraftData& draft) {
    return dispatch_mail_action(host, action::SaveDraft{clean_draft(draft)});
}

}  // namespace mail
