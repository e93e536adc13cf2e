#pragma once

#include <QString>
#include <vector>

#include "store/message.h"

namespace mail {

// "Name <address>", or the bare address when there is no name.
QString address_text(const MailAddress& address);
QString address_list_text(const std::vector<MailAddress>& addresses);

// The subject unchanged when it already starts with "re:" (any case), else "Re: " + it.
QString reply_subject(const QString& subject);
// "Fwd: " + the subject without every leading "re:", "fwd:" or "fw:" (any case).
QString forward_subject(const QString& subject);

// "\n\nOn {date}, {sender} wrote:\n> …" with every line of the body quoted.
QString reply_body(const MailMessage& message);
// The forwarded-message block: From, Subject and the body.
QString forward_body(const MailMessage& message);

// Everyone on To and Cc, in order, except the user and the sender, each once;
// addresses compare ignoring ASCII case.
std::vector<MailAddress> reply_all_cc(const MailMessage& message, const QString& own_address);

}  // namespace mail
