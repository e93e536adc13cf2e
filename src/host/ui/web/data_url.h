#pragma once

#include <QByteArray>
#include <QString>

#include "host/core/result.h"

namespace host::web {

struct DataUrl {
    QString media_type;  // lower-cased, e.g. "text/html"
    QString charset;     // lower-cased, may be empty
    QByteArray data;
};

// Decodes a data: URL (base64 or percent-encoded), refusing anything larger
// than max_bytes once decoded.
Result<DataUrl> parse_data_url(const QString& url, qsizetype max_bytes);

}  // namespace host::web
