#pragma once

#include <QByteArray>

namespace mail::sample_text {

// Raw RFC 5322 texts of the sample mailbox, decoded exactly as fetched mail.
QByteArray deploy_notice();
QByteArray invoice_with_pdf();
QByteArray newsletter();

}  // namespace mail::sample_text
