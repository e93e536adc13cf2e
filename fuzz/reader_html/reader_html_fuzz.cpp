// The HTML path of the reader, as a hostile message drives it: the content
// rules and the Content-Security-Policy meta tags are parsed, then the
// document is loaded into the QTextDocument engine with those rules in force
// and laid out. No input may crash or hang it, open up a remote load the
// reader's own policy forbids, start a network request, or make the reader
// keep more than a small multiple of the input.
//
// Input: one byte of flags, then the body.
//   bit 0: the user has not unblocked remote content for the message;
//   bit 1: the body starts with a content-rule list of our own (JSON, up to
//          the first NUL byte) in place of the reader's rules;
//   bit 2: the body is loaded as it is, not inside the reader's document, so
//          its own meta policies stand alone.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "host/ui/web/content_rules.h"
#include "host/ui/web/csp.h"
#include "host/ui/web/document_engine.h"
#include "views/reader/reader_html.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define READER_FUZZ_COUNTS_MEMORY 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

using host::web::ContentRules;
using host::web::ContentSecurityPolicy;
using host::web::ResourceType;

// Text the document keeps: a character of input shows as at most one
// character, plus what the reader's wrapper and the implied structure add.
constexpr qsizetype kMaxTextGrowth = 2;
constexpr qsizetype kTextSlack = 4096;
// Memory held while the document is loaded and laid out. Layout keeps a few
// hundred bytes per character at most; the fixed part covers font caches and
// the first image decoder, set up once.
constexpr std::size_t kMemoryPerInputByte = 256;
constexpr std::size_t kMemorySlack = 64u << 20;

const QUrl kRemoteImage("https://tracker.example/pixel.png");

void ignore_messages(QtMsgType, const QMessageLogContext&, const QString&) {}

// A rule list that does not parse must close every remote load.
void check_rules(const ContentRules& rules) {
    if (rules.fail_closed() && !rules.blocks(kRemoteImage, ResourceType::Image)) std::abort();
}

// Whatever the message declares, the reader's own policy keeps scripts out
// and, until the user unblocks them, remote images too.
void check_reader_policy(const QString& html, bool block_remote) {
    const auto csp =
        ContentSecurityPolicy::from_document(mail::reader_document(html, block_remote));
    if (csp.allows(QUrl("https://a.example/x.js"), ResourceType::Script)) std::abort();
    if (block_remote && csp.allows(kRemoteImage, ResourceType::Image)) std::abort();
    if (csp.allows(QUrl("https://a.example/f.woff"), ResourceType::Font)) std::abort();
}

std::size_t allocated_bytes() {
#ifdef READER_FUZZ_COUNTS_MEMORY
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The document engine lays out text with real fonts: it needs a GUI
    // application, and the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(ignore_messages);
    if (!QCoreApplication::instance()) new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool block_remote = data[0] & 1;
    const bool own_rules = data[0] & 2;
    const bool bare = data[0] & 4;
    QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    QString rules_json = mail::content_rules(block_remote);
    if (own_rules) {
        const qsizetype nul = body.indexOf('\0');
        rules_json = QString::fromUtf8(body.left(nul < 0 ? body.size() : nul));
        body = nul < 0 ? QByteArray() : body.mid(nul + 1);
    }
    check_rules(ContentRules::parse(rules_json));
    const QString html = QString::fromUtf8(body);
    check_reader_policy(html, block_remote);
    (void)ContentSecurityPolicy::from_document(html).allows(kRemoteImage, ResourceType::Image);

    const std::size_t before = allocated_bytes();
    {
        // No remote image may be fetched from inside a fuzzer: the cap is zero,
        // and the check below holds the engine to it.
        host::web::RemoteLimits limits;
        limits.max_images = 0;
        // Decoded images have a budget of their own; a small one here lets
        // the memory check below catch anything that slips past it.
        limits.max_decoded_image_bytes = 16 << 20;
        host::web::DocumentEngine engine(limits);
        engine.send(host::SetContentRules{std::make_shared<const QString>(rules_json)});
        const QString url =
            bare ? "data:text/html;charset=utf-8;base64," + QString::fromLatin1(body.toBase64())
                 : mail::reader_document_url(html, block_remote);
        engine.send(host::LoadUrl{url});
        engine.set_viewport(QRectF(0, 0, 640, 480), 1);
        (void)engine.content_height();
        if (engine.pending_loads() != 0) std::abort();
        if (engine.plain_text().size() > kMaxTextGrowth * qsizetype(size) + kTextSlack)
            std::abort();
        const std::size_t held = allocated_bytes();
        if (held > before && held - before > kMemoryPerInputByte * size + kMemorySlack)
            std::abort();
    }
    return 0;
}
