/*
 * Splits a data: URL at its first comma into header and payload, reads media type, charset and
 * encoding from the header, then decodes the payload. Size is checked roughly before decoding and
 * exactly afterwards.
 */
#include "host/ui/web/data_url.h"

#include <QUrl>

namespace host::web {

Result<DataUrl> parse_data_url(const QString& url, qsizetype max_bytes) {
    if (!url.startsWith(QStringLiteral("data:"), Qt::CaseInsensitive))
        return Error{"not a data: URL"};
    const qsizetype comma = url.indexOf(',');
    if (comma < 0) return Error{"data: URL without a comma"};
    // Base64 grows data by a third; refuse early what cannot fit once decoded.
    if (url.size() - comma > max_bytes / 3 * 4 + 8 && url.size() - comma > max_bytes * 3 + 8)
        return Error{"data: URL too large"};
    const QStringList params = url.mid(5, comma - 5).split(';');
    DataUrl out;
    out.media_type = params.value(0).trimmed().toLower();
    if (out.media_type.isEmpty()) out.media_type = "text/plain";
    bool base64 = false;
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QString param = params[i].trimmed().toLower();
        if (param == "base64")
            base64 = true;
        else if (param.startsWith("charset="))
            out.charset = param.mid(8);
    }
    const QByteArray payload = url.mid(comma + 1).toLatin1();
    if (base64) {
        // Percent-decoding comes first because a base64 character such as "=" may arrive as "%3D",
        // which the strict decoder would reject.
        auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromPercentEncoding(payload),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return Error{"data: URL with broken base64"};
        out.data = std::move(*decoded);
    } else {
        out.data = QByteArray::fromPercentEncoding(payload);
    }
    if (out.data.size() > max_bytes) return Error{"data: URL too large"};
    return out;
}

}  // namespace host::web
