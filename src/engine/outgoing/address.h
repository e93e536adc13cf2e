#pragma once

#include <QString>
#include <vector>

#include "store/message.h"

namespace mail {

// Recipient text as typed: split at every "," and ";"; "Name <a@b>" keeps the
// name (outer double quotes removed), anything else is a bare address. No
// syntax check: the envelope applies one.
std::vector<MailAddress> parse_address_list(const QString& text);

// Empty when the text is an RFC 5321/5322 addr-spec that can be used on the
// wire (dot-atom or quoted local part, host name, internationalised domain or
// address literal, within the length limits), else the reason, in words.
QString address_problem(const QString& address);

// The address as it goes into the SMTP envelope: an internationalised domain
// in its ASCII (punycode) form, so only a non-ASCII local part needs SMTPUTF8.
// Call only for addresses without a problem.
QString envelope_address(const QString& address);

}  // namespace mail
