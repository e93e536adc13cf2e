#pragma once

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTextDocument>
#include <QUrl>
#include <memory>
#include <optional>

#include "host/ui/web/content_rules.h"
#include "host/ui/web/csp.h"
#include "host/ui/web/web_view_engine.h"

class QImage;
class QNetworkAccessManager;
class QNetworkReply;

namespace host::web {

class SafeDocument;

// Limits on what one document may make the engine fetch and decode.
struct RemoteLimits {
    int max_images = 48;
    qint64 max_image_bytes = 5 * 1024 * 1024;
    int timeout_ms = 15000;
    int max_redirects = 3;
    qsizetype max_document_bytes = 8 * 1024 * 1024;
    int max_image_side = 8192;
    // Decoded pixels the whole document may hold, data: and remote images
    // together: a few bytes of SVG or a well-compressed image can stand for a
    // hundred megabytes, and a message may name many of them. Images past it
    // show as empty.
    qint64 max_decoded_image_bytes = 256 * 1024 * 1024;
};

// Mail is drawn on a page of its own, as other mail clients draw it: with the
// colours and backgrounds the message sets, and black text and blue links on
// white where it sets none. The window's theme never reaches inside the page,
// so a light newsletter stays readable in the dark window and the other way
// round.
inline const QColor kPageColour{0xff, 0xff, 0xff};
inline const QColor kPageTextColour{0x00, 0x00, 0x00};
inline const QColor kPageLinkColour{0x0b, 0x57, 0xd0};

// A rendering engine for mail on QTextDocument: no scripts, no frames, no
// plug-ins, no forms, ever. Every resource the document names goes through our
// own loader: data: images (and data: style sheets the policy allows) are
// decoded locally; a remote (http/https) <img> is fetched only when neither the
// installed content rules nor the document's Content-Security-Policy forbid it,
// in the background, bounded in count, size and time, and the document is
// drawn again when it arrives. Style sheets, fonts and frames never come from
// the network, whatever the rules say.
class DocumentEngine : public WebViewEngine {
  public:
    explicit DocumentEngine(RemoteLimits limits = {});
    ~DocumentEngine() override;

    bool renders() const override { return true; }
    void send(WebViewCommand command) override;
    void set_viewport(const QRectF& rect, qreal scale) override;
    void draw(Canvas& canvas, const Theme& theme) override;
    WebInputResult handle_event(const InputEvent& event) override;
    bool needs_animation_frame() const override;
    void frame_done() override;
    std::optional<QString> link_at(const QPointF& point) const override;
    std::optional<QString> hovered_link() const override { return hovered_anchor_; }

    // For tests and diagnostics.
    int pending_loads() const { return int(in_flight_.size()); }
    QString plain_text() const;
    QString load_error() const { return load_error_; }
    qreal content_height() const;
    qreal scroll() const { return scroll_; }
    qint64 decoded_image_bytes() const { return decoded_image_bytes_; }

  private:
    friend class SafeDocument;
    // The document asks for a resource while it parses or lays out.
    QVariant resolve(int type, const QUrl& url);
    void load(const QString& url);
    void request_remote_images();
    void fetch(const QString& name);
    void finished(QNetworkReply* reply, quint64 generation, const QString& name);
    bool remote_image_allowed(const QUrl& url) const;
    QImage decode_within_budget(const QByteArray& bytes);
    void relayout();
    void clamp_scroll();
    void set_hovered(std::optional<QString> link);

    RemoteLimits limits_;
    ContentRules rules_ = ContentRules::none();
    ContentRules load_rules_ = ContentRules::none();  // the rules in force for the loaded document
    ContentSecurityPolicy csp_;
    std::unique_ptr<SafeDocument> document_;
    quint64 generation_ = 0;          // bumps with every load: late replies are dropped
    QSet<QString> image_sources_;     // the <img> sources of the loaded document
    QSet<QString> requested_;         // remote images already requested
    qint64 decoded_image_bytes_ = 0;  // held by the loaded document's images
    QHash<QNetworkReply*, QString> in_flight_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QRectF viewport_;
    qreal scale_ = 1;
    qreal scroll_ = 0;
    qreal laid_out_width_ = -1;
    bool changed_ = false;
    QString load_error_;
    std::optional<QString> pressed_anchor_;
    std::optional<QString> hovered_anchor_;
};

}  // namespace host::web
