/*
 * Follows a calendar invitation from loose arguments to a stored draft: JSON arguments become a
 * payload, validation turns the payload into a trimmed draft or one fixed error text, and
 * dispatching the draft writes it to the document. Validation refuses bad text outright, while
 * saving cleans the text and drops a calendar that is not bounded. Many cases copy a good
 * invitation and change one thing, so a failure points at one rule.
 */
#include <gtest/gtest.h>

#include "actions/calendar_invitation.h"
#include "store/doc.h"

namespace mail {
namespace {

const QString kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:1@x\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// The spaces around the address and subject are there to be trimmed; the tab in the body is
// allowed and must survive.
operation::PrepareCalendarInvitation invitation() {
    return {" ana@example.com ", "  Design sync ", "Join us\tplease", kCalendar};
}

TEST(BoundedCalendar, RequiresTheExactShapeOnRawBytes) {
    struct Case {
        QString text;
        bool bounded;
        const char* why;
    };
    QString lf = kCalendar;
    lf.replace("\r\n", "\n");
    QString two = kCalendar;
    two.replace("END:VEVENT", "END:VEVENT\r\nBEGIN:VEVENT\r\nEND:VEVENT");
    QString none = kCalendar;
    // END:VEVENT stays behind, so a closing line alone does not count as an event.
    none.replace("BEGIN:VEVENT\r\n", "");
    QString cancel = kCalendar;
    cancel.replace("METHOD:REQUEST", "METHOD:CANCEL");
    QString lower = kCalendar;
    lower.replace("METHOD:REQUEST", "method:request");
    QString nul = kCalendar;
    // The first line takes 17 bytes with its CR LF, so position 20 falls inside VERSION and the
    // other lines stay whole.
    nul.insert(20, QChar(0));
    // There is no VERSION or END:VEVENT line here and the text still passes: the check is a bound
    // on shape, not a full calendar parse.
    const QString right_after =
        "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n";
    QString big = kCalendar;
    // The padding lands at the start of the second line, giving 96 + 262144 = 262240 bytes. The
    // remaining lines are untouched, so size alone decides.
    big.insert(17, QString(262144, 'x'));
    const Case cases[] = {
        {kCalendar, true, "a plain invitation"},
        {right_after, true, "METHOD right after the first line"},
        {lf, false, "LF line endings"},
        {two, false, "two events"},
        {none, false, "no event"},
        {cancel, false, "METHOD:CANCEL"},
        {lower, false, "lower-case METHOD line"},
        {nul, false, "a NUL byte"},
        {big, false, "more than 262144 bytes"},
        {kCalendar.chopped(2), false, "no final CR LF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_bounded_calendar(c.text), c.bounded) << c.why;
}

TEST(ValidateInvitation, AValidPayloadBecomesATrimmedDraft) {
    auto draft = validate_invitation(invitation());
    ASSERT_TRUE(draft) << draft.error().toStdString();
    EXPECT_EQ(draft.value().to, "ana@example.com");
    EXPECT_EQ(draft.value().subject, "Design sync");
    EXPECT_EQ(draft.value().body, "Join us\tplease");
    EXPECT_EQ(draft.value().calendar_ics, kCalendar);
    EXPECT_FALSE(draft.value().html_body);
    EXPECT_TRUE(draft.value().cc.isEmpty() && draft.value().attachments.empty());
}

TEST(ValidateInvitation, EachFieldIsRefusedWithItsOwnTextInOrder) {
    struct Case {
        std::function<void(operation::PrepareCalendarInvitation&)> change;
        const char* error;
    };
    const char* recipient = "invitation recipient is invalid";
    const char* subject = "invitation subject is invalid";
    const char* body = "invitation message is too large or invalid";
    const char* calendar = "calendar invitation is not a bounded METHOD:REQUEST VCALENDAR";
    // The long values sit just past what is accepted: 2 + 8191 = 8193 characters of address, 999
    // of subject, 262145 of body. Line breaks are refused in the address and subject, which are
    // single header lines in a mail.
    const Case cases[] = {
        {[](auto& p) { p.to = "no-at-sign"; }, recipient},
        {[](auto& p) { p.to = "a@b\nBcc: x@y"; }, recipient},
        {[](auto& p) { p.to = "a@" + QString(8191, 'x'); }, recipient},
        {[](auto& p) { p.subject = "   "; }, subject},
        {[](auto& p) { p.subject = QString(999, 's'); }, subject},
        {[](auto& p) { p.subject = "two\nlines"; }, subject},
        {[](auto& p) { p.body = QString("a") + QChar(0); }, body},
        {[](auto& p) { p.body = QString(262145, 'b'); }, body},
        {[](auto& p) { p.calendar_ics = QString(kCalendar).replace("\r\n", "\n"); }, calendar},
        {[](auto& p) {
             // Both fields are bad and the recipient text comes back, so the recipient is checked
             // before the subject.
             p.to = "";
             p.subject = "";
         },
         recipient},
    };
    for (const Case& c : cases) {
        auto payload = invitation();
        c.change(payload);
        auto result = validate_invitation(payload);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    auto exact = invitation();
    exact.subject = QString(998, 's');
    exact.to = "a@b, c@d";
    EXPECT_TRUE(validate_invitation(exact)) << "998 bytes and several addresses in one text pass";
}

TEST(InvitationArguments, MissingOrNonTextArgumentsReadAsEmpty) {
    // A number and a missing key both read as empty text instead of failing. The calendar "x"
    // passes through as it is, because refusing bad values is left to validate_invitation.
    const auto payload = invitation_from_arguments(
        nlohmann::json{{"to", "a@b"}, {"subject", 5}, {"calendar_ics", "x"}});
    EXPECT_EQ(payload.to, "a@b");
    EXPECT_EQ(payload.subject, "");
    EXPECT_EQ(payload.body, "");
    EXPECT_EQ(payload.calendar_ics, "x");
    EXPECT_EQ(invitation_from_arguments(nlohmann::json::array()).to, "");
}

TEST(DispatchSaveDraft, TheStoredDraftIsCleanedAndKeepsABoundedInvitation) {
    host::actions::ActionRegistry registry;
    register_mail_action_handler(registry);
    host::crdt::Document doc(1);
    host::actions::ActionHost host(registry, doc);
    DraftData draft = validate_invitation(invitation()).value();
    // Set after validation, which would have refused the line break. Saving removes the break and
    // joins the two halves.
    draft.subject = "Line\nbreak";
    // The bell character and the trailing CR LF go, the tab stays.
    draft.body = QString("keep\ttab") + QChar(0x07) + "\r\n";
    ASSERT_TRUE(dispatch_save_draft(host, draft));
    const auto stored = load_draft(doc);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->subject, "Linebreak");
    EXPECT_EQ(stored->body, "keep\ttab");
    EXPECT_EQ(stored->calendar_ics, kCalendar);

    // LF endings and no event make this unbounded, yet the save still succeeds and only the
    // calendar is lost.
    draft.calendar_ics = "BEGIN:VCALENDAR\nMETHOD:REQUEST\n";
    ASSERT_TRUE(dispatch_save_draft(host, draft));
    EXPECT_FALSE(load_draft(doc)->calendar_ics) << "an unbounded payload is dropped";
}

}  // namespace
}  // namespace mail
