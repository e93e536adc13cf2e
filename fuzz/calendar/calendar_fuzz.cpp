// Feeds arbitrary bytes to the calendar bound and the invitation check. The
// input is split into the four payload fields at the first three 0xff bytes
// (never valid UTF-8, so no field can contain one). A payload that validates
// must have a bounded calendar and give a draft that cleaning leaves alone in
// its calendar, recipient and subject.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "actions/calendar_invitation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<QString> fields;
    std::size_t start = 0;
    while (fields.size() < 3) {
        const std::size_t cut = input.find('\xff', start);
        if (cut == std::string_view::npos) break;
        fields.push_back(QString::fromUtf8(input.data() + start, qsizetype(cut - start)));
        start = cut + 1;
    }
    fields.push_back(QString::fromUtf8(input.data() + start, qsizetype(size - start)));
    while (fields.size() < 4)
        fields.insert(fields.begin(), QString());

    (void)mail::is_bounded_calendar(fields.back());
    const mail::operation::PrepareCalendarInvitation payload{fields[0], fields[1], fields[2],
                                                             fields[3]};
    auto draft = mail::validate_invitation(payload);
    if (!draft) return 0;
    if (!draft.value().calendar_ics || !mail::is_bounded_calendar(*draft.value().calendar_ics))
        std::abort();
    const mail::DraftData cleaned = mail::clean_draft(draft.value());
    if (cleaned.calendar_ics != draft.value().calendar_ics) std::abort();
    if (cleaned.to != draft.value().to || cleaned.subject != draft.value().subject) std::abort();
    return 0;
}
