#include "host/ui/web/document_engine.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTextBlock>
#include <QTextFragment>
#include <QTextFrame>
#include <QTimer>
#include <algorithm>

#include "host/core/log.h"
#include "host/ui/theme.h"
#include "host/ui/web/data_url.h"
#include "host/ui/web/nesting_limit.h"
#include "host/ui/web/table_budget.h"
#include "host/ui/web/tag_scan.h"

namespace host::web {

namespace {

constexpr qsizetype kMaxInlineStyleBytes = 256 * 1024;
constexpr qreal kDocumentMargin = 16;
constexpr qreal kTextSize = 14;
bool is_remote(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// A jar that never keeps or sends a cookie: an image load must not be able
// to recognise the reader again.
class NoCookies : public QNetworkCookieJar {
  public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Something non-null for every image we do not supply: given nothing, the
// document would try to open the image's name as a local file.
const QImage& placeholder() {
    static const QImage image = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        return img;
    }();
    return image;
}

// A null image when the picture is larger than max_side either way or would
// take more than budget bytes once decoded. Most formats declare their size
// up front, so such a picture is refused before any pixel is allocated.
QImage decode_image(const QByteArray& bytes, int max_side, qint64 budget) {
    if (budget <= 0) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(int(std::clamp<qint64>(budget >> 20, 1, 128)));  // megabytes
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > max_side || size.height() > max_side)) return {};
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > budget) return {};
    QImage image = reader.read();
    if (image.sizeInBytes() > budget) return {};
    return image;
}

// Qt's HTML reader treats <link> as a container, so an unclosed one (the usual
// way to write it) would swallow the rest of the message. Closing each one
// keeps the text visible; what the link names still goes through resolve().
QString close_link_elements(const QString& html) {
    QString out;
    out.reserve(html.size());
    qsizetype copied = 0;
    for_each_start_tag(html, u"link", [&](qsizetype begin, qsizetype end) {
        // What stands between the name and '>', less a closing '/' and the
        // white space before it.
        qsizetype inner_end = end - 1;
        if (inner_end > begin + 5 && html.at(inner_end - 1) == u'/') --inner_end;
        while (inner_end > begin + 5 && html.at(inner_end - 1).isSpace())
            --inner_end;
        out += QStringView(html).mid(copied, inner_end - copied);
        out += u" />";
        copied = end;
    });
    out += QStringView(html).mid(copied);
    return out;
}

// Loads HTML so that reading it stays within the nesting limit and laying it
// out within the table budget: tables the markup declares beyond the budget
// become plain flow before Qt reads them, and should the parsed document still
// hold more table work than that (Qt read something the scan did not foresee),
// it is loaded again without tables, and then as plain text.
void set_bounded_html(QTextDocument& document, const QString& html) {
    // The parsed document may count nested text once per level it sits in.
    constexpr qint64 kMeasuredSlack = 2;
    document.setHtml(close_link_elements(limit_nesting(limit_tables(html))));
    if (table_work(document) <= kMeasuredSlack * kMaxTableWork) return;
    log::warn("mail: a message's tables were too heavy to lay out; showing them as text");
    document.setHtml(close_link_elements(limit_nesting(remove_tables(html))));
    if (table_work(document) <= kMeasuredSlack * kMaxTableWork) return;
    document.setPlainText(document.toPlainText());
}

// The page is the document's root frame: a message that sets a background on
// its body keeps it; any other gets the white page.
void give_page_background(QTextDocument& document) {
    QTextFrameFormat page = document.rootFrame()->frameFormat();
    if (page.background().style() != Qt::NoBrush) return;
    page.setBackground(kPageColour);
    document.rootFrame()->setFrameFormat(page);
}

}  // namespace

// The document whose every resource request comes to the engine.
class SafeDocument : public QTextDocument {
  public:
    explicit SafeDocument(DocumentEngine& engine) : engine_(engine) {}

  protected:
    QVariant loadResource(int type, const QUrl& name) override {
        return engine_.resolve(type, name);
    }

  private:
    DocumentEngine& engine_;
};

DocumentEngine::DocumentEngine(RemoteLimits limits) : limits_(limits) {}

DocumentEngine::~DocumentEngine() {
    // Replies belong to the manager; drop them before the document they feed.
    for (QNetworkReply* reply : in_flight_.keys()) {
        reply->disconnect();
        reply->abort();
    }
    in_flight_.clear();
}

void DocumentEngine::send(WebViewCommand command) {
    if (auto* rules = std::get_if<SetContentRules>(&command)) {
        rules_ = rules->rules ? ContentRules::parse(*rules->rules) : ContentRules::parse({});
        return;
    }
    load(std::get<LoadUrl>(command).url);
}

void DocumentEngine::load(const QString& url) {
    ++generation_;
    for (QNetworkReply* reply : in_flight_.keys()) {
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
    in_flight_.clear();
    image_sources_.clear();
    requested_.clear();
    decoded_image_bytes_ = 0;
    scroll_ = 0;
    changed_ = true;
    hovered_anchor_.reset();
    load_error_.clear();
    load_rules_ = rules_;
    document_ = std::make_unique<SafeDocument>(*this);
    document_->setUndoRedoEnabled(false);
    document_->setDocumentMargin(kDocumentMargin);
    document_->setDefaultFont(Typography{}.font(kTextSize));
    document_->setTextWidth(viewport_.width() > 0 ? viewport_.width() : 600);
    laid_out_width_ = document_->textWidth();

    auto parsed = parse_data_url(url, limits_.max_document_bytes);
    if (!parsed) {
        // Only documents handed over whole are shown; a URL is never fetched.
        load_error_ = parsed.error();
        log::warn("mail: web view refused a document", {{"error", load_error_}});
        csp_ = {};
        return;
    }
    const QString text = QString::fromUtf8(parsed.value().data);
    if (parsed.value().media_type == "text/html") {
        csp_ = ContentSecurityPolicy::from_document(text);
        set_bounded_html(*document_, text);
    } else {
        csp_ = {};
        document_->setPlainText(text);
    }
    give_page_background(*document_);
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextCharFormat format = it.fragment().charFormat(); format.isImageFormat())
                image_sources_.insert(format.toImageFormat().name());
    request_remote_images();
}

// Every image the document keeps, inline or remote, is counted against one
// budget for the document.
QImage DocumentEngine::decode_within_budget(const QByteArray& bytes) {
    QImage image = decode_image(bytes, limits_.max_image_side,
                                limits_.max_decoded_image_bytes - decoded_image_bytes_);
    decoded_image_bytes_ += image.sizeInBytes();
    return image;
}

bool DocumentEngine::remote_image_allowed(const QUrl& url) const {
    return is_remote(url) && !load_rules_.blocks(url, ResourceType::Image) &&
           csp_.allows(url, ResourceType::Image);
}

QVariant DocumentEngine::resolve(int type, const QUrl& url) {
    const bool data = url.scheme().compare("data", Qt::CaseInsensitive) == 0;
    if (type == QTextDocument::ImageResource) {
        // Remote images arrive later through addResource; nothing is fetched here.
        if (!data || load_rules_.blocks(url, ResourceType::Image) ||
            !csp_.allows(url, ResourceType::Image))
            return placeholder();
        auto parsed = parse_data_url(url.toString(QUrl::FullyEncoded), limits_.max_image_bytes);
        QImage image = parsed ? decode_within_budget(parsed.value().data) : QImage();
        if (image.isNull()) return placeholder();
        document_->addResource(QTextDocument::ImageResource, url, image);
        return image;
    }
    if (type == QTextDocument::StyleSheetResource && data &&
        csp_.allows(url, ResourceType::StyleSheet) &&
        !load_rules_.blocks(url, ResourceType::StyleSheet)) {
        // Style sheets come only from inside the document, never the network.
        auto parsed = parse_data_url(url.toString(QUrl::FullyEncoded), kMaxInlineStyleBytes);
        if (parsed && parsed.value().media_type == "text/css")
            return QString::fromUtf8(parsed.value().data);
    }
    return {};
}

void DocumentEngine::request_remote_images() {
    QStringList names(image_sources_.begin(), image_sources_.end());
    names.sort();  // a stable order keeps the cap predictable
    for (const QString& name : names) {
        if (requested_.size() >= limits_.max_images) break;
        if (requested_.contains(name) || !remote_image_allowed(QUrl(name))) continue;
        requested_.insert(name);
        fetch(name);
    }
}

void DocumentEngine::fetch(const QString& name) {
    if (!network_) {
        network_ = std::make_unique<QNetworkAccessManager>();
        network_->setCookieJar(new NoCookies(network_.get()));
        network_->setAutoDeleteReplies(false);
    }
    QNetworkRequest request{QUrl(name)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits_.max_redirects);
    request.setTransferTimeout(limits_.timeout_ms);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mail"));
    request.setRawHeader("Accept", "image/png,image/jpeg,image/gif,image/webp,image/*;q=0.8");
    QNetworkReply* reply = network_->get(request);
    in_flight_.insert(reply, name);
    const quint64 generation = generation_;
    const qint64 max_bytes = limits_.max_image_bytes;
    // Every hop of a redirect must pass the same rules as the first URL.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl& to) {
        if (remote_image_allowed(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, max_bytes](qint64 received, qint64 total) {
                         if (received > max_bytes || total > max_bytes) reply->abort();
                     });
    // The transfer time-out only catches silence; this bounds the whole load.
    QTimer::singleShot(limits_.timeout_ms, reply, [reply] { reply->abort(); });
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [this, reply, generation, name] { finished(reply, generation, name); });
}

void DocumentEngine::finished(QNetworkReply* reply, quint64 generation, const QString& name) {
    in_flight_.remove(reply);
    reply->deleteLater();
    if (generation != generation_ || !document_) return;
    changed_ = true;
    if (reply->error() != QNetworkReply::NoError) {
        log::debug("mail: remote image not loaded", {{"error", reply->errorString()}});
        return;
    }
    const QByteArray bytes = reply->read(limits_.max_image_bytes + 1);
    if (bytes.size() > limits_.max_image_bytes) return;
    const QImage image = decode_within_budget(bytes);
    if (image.isNull()) return;
    document_->addResource(QTextDocument::ImageResource, QUrl(name), image);
    relayout();
}

void DocumentEngine::relayout() {
    if (!document_) return;
    document_->markContentsDirty(0, document_->characterCount());
    clamp_scroll();
}

void DocumentEngine::set_viewport(const QRectF& rect, qreal scale) {
    viewport_ = rect;
    scale_ = scale;
    if (document_ && rect.width() > 0 && rect.width() != laid_out_width_) {
        document_->setTextWidth(rect.width());
        laid_out_width_ = rect.width();
        changed_ = true;
    }
    clamp_scroll();
}

qreal DocumentEngine::content_height() const {
    return document_ ? document_->documentLayout()->documentSize().height() : 0;
}

void DocumentEngine::clamp_scroll() {
    scroll_ =
        std::clamp<qreal>(scroll_, 0, std::max<qreal>(0, content_height() - viewport_.height()));
}

QString DocumentEngine::plain_text() const {
    return document_ ? document_->toPlainText() : QString();
}

void DocumentEngine::draw(Canvas& canvas, const Theme& theme) {
    if (!document_ || viewport_.isEmpty()) return;
    const QRectF visible(0, scroll_, viewport_.width(), viewport_.height());
    canvas.document(viewport_.topLeft(), *document_, visible, kPageTextColour, kPageLinkColour);
    const qreal content = content_height();
    if (content > viewport_.height() + 1) {
        // A thin position marker: the document scrolls inside the reader.
        const qreal track = viewport_.height() - 8;
        const qreal length = std::max<qreal>(24, track * viewport_.height() / content);
        const qreal top =
            viewport_.top() + 4 +
            (track - length) * scroll_ / std::max<qreal>(1, content - viewport_.height());
        QColor thumb = theme.text_faint;
        thumb.setAlphaF(0.6);
        canvas.fill_rounded_rect(QRectF(viewport_.right() - 6, top, 4, length), 2, thumb);
    }
}

WebInputResult DocumentEngine::handle_event(const InputEvent& event) {
    WebInputResult result;
    const auto* p = std::get_if<PointerEvent>(&event);
    if (!p || !document_) return result;
    const bool inside = viewport_.contains(p->position);
    const QPointF at = p->position - viewport_.topLeft() + QPointF(0, scroll_);
    auto anchor = [&] { return document_->documentLayout()->anchorAt(at); };
    switch (p->kind) {
        case PointerEvent::Kind::Scroll: {
            if (!inside) break;
            const qreal before = scroll_;
            scroll_ -= p->scroll.y();
            clamp_scroll();
            if (scroll_ != before) {
                changed_ = true;
                result.handled = true;
                set_hovered(link_at(p->position));  // the page moved under the pointer
            }
            break;
        }
        case PointerEvent::Kind::Down:
            if (!inside || p->button != Qt::LeftButton) break;
            if (const QString href = anchor(); !href.isEmpty()) {
                pressed_anchor_ = href;
                result.handled = true;
            }
            break;
        case PointerEvent::Kind::Up:
            if (!pressed_anchor_) break;
            // A link opens only when the press and the release are on it.
            if (inside && anchor() == *pressed_anchor_)
                result.activated_link = QUrl(*pressed_anchor_, QUrl::StrictMode);
            pressed_anchor_.reset();
            result.handled = true;
            break;
        case PointerEvent::Kind::Leave:
            pressed_anchor_.reset();
            set_hovered(std::nullopt);
            break;
        case PointerEvent::Kind::Move:
            set_hovered(inside ? link_at(p->position) : std::nullopt);
            break;
    }
    return result;
}

std::optional<QString> DocumentEngine::link_at(const QPointF& point) const {
    if (!document_ || !viewport_.contains(point)) return std::nullopt;
    const QPointF at = point - viewport_.topLeft() + QPointF(0, scroll_);
    const QString href = document_->documentLayout()->anchorAt(at);
    if (href.isEmpty()) return std::nullopt;
    return href;
}

void DocumentEngine::set_hovered(std::optional<QString> link) {
    if (link == hovered_anchor_) return;
    hovered_anchor_ = std::move(link);
    changed_ = true;  // the view shows where the link goes
}

bool DocumentEngine::needs_animation_frame() const {
    return changed_ || !in_flight_.isEmpty();
}

void DocumentEngine::frame_done() {
    changed_ = false;
}

}  // namespace host::web
