#pragma once

#include <QString>

namespace mail {

// Turns a transport or sign-in error text into a sentence that tells people what
// to check; unknown errors keep their text after "connection failed: ".
QString classify_connection_error(const QString& error);

}  // namespace mail
