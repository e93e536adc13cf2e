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

// "\n\nOn {date}, {name} wrote:\n> …" with every line of the body quoted; the
// name is the sender's display name, or the address when there is none. The
// two empty lines are where the answer is typed.
QString reply_body(const MailMessage& message);
// The forwarded-message block: From, Subject and the body.
QString forward_body(const MailMessage& message);

// The headers that let the recipient's client thread an answer
// (RFC 5322 §3.6.4): a reply names the message as its parent (In-Reply-To) and
// lists the message's References and then its Message-ID; a forward, which
// answers nobody, carries only the References. A message without a
// Message-ID cannot be pointed at, so its answers carry neither. A forward
// also names the message it forwards, which is marked $Forwarded once sent.
void thread_reply(DraftData& draft, const MailMessage& message);
void thread_forward(DraftData& draft, const MailMessage& message);

// Everyone on To and Cc, in order, except the user and the sender, each once;
// addresses compare ignoring ASCII case.
std::vector<MailAddress> reply_all_cc(const MailMessage& message, const QString& own_address);

}  // namespace mail
