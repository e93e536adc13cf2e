#include "views/reader/reader_html.h"

#include <QByteArray>

namespace mail {

namespace {

const char kBasePolicy[] =
    "default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; "
    "child-src 'none'; connect-src 'none'; base-uri 'none'; form-action 'none'; "
    "style-src 'unsafe-inline' data:; font-src data:; ";

const char kDocumentHead[] =
    "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"";

// The message is drawn on a page of its own: black on white unless it sets
// colours of its own. Those defaults sit on the root element only, so any
// colour or background the message gives its body, its tables or its text
// wins over them; nothing here competes with the message's own rules.
const char kDocumentStyle[] =
    "\"><meta name=\"referrer\" content=\"no-referrer\"><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><style>"
    "html{background:#ffffff;color:#000000}"
    "html,body{margin:0;padding:16px;"
    "font:14px/1.5 system-ui,-apple-system,Segoe UI,Roboto,sans-serif;"
    "word-break:break-word;overflow-wrap:anywhere}img{max-width:100%;height:auto}"
    "blockquote{border-left:3px solid #c8ccd4;margin:0;padding-left:12px}"
    "</style></head><body>";

const char kDocumentTail[] = "</body></html>";

}  // namespace

QString content_security_policy(bool block_remote) {
    return QString(kBasePolicy) + (block_remote
                                       ? "img-src data:; media-src data:;"
                                       : "img-src data: https: http:; media-src data: https:;");
}

QString reader_document(const QString& html, bool block_remote) {
    return kDocumentHead + content_security_policy(block_remote) + kDocumentStyle + html +
           kDocumentTail;
}

QString content_rules(bool block_remote) {
    if (block_remote)
        return R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}}])";
    return R"([{"trigger":{"url-filter":"^https?://","resource-type":["script","style-sheet","font","raw"]},"action":{"type":"block"}}])";
}

QString reader_document_url(const QString& html, bool block_remote) {
    const QByteArray bytes = reader_document(html, block_remote).toUtf8();
    return "data:text/html;charset=utf-8;base64," + QString::fromLatin1(bytes.toBase64());
}

}  // namespace mail
