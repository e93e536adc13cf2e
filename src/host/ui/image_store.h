#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace host {

// Decoded pictures by URL (avatars, inline images). The loader is asked once per
// URL; what it cannot supply stays absent and the views draw their fallback.
class ImageStore {
  public:
    using Loader = std::function<std::optional<QImage>(const QString& url)>;

    // A store whose loader supplies nothing: no request ever leaves the machine.
    ImageStore() : loader_([](const QString&) { return std::nullopt; }) {}
    explicit ImageStore(Loader loader) : loader_(std::move(loader)) {}

    // The picture at url, or null when there is none.
    const QImage* get(const QString& url);
    void insert(const QString& url, QImage image) { images_.insert(url, std::move(image)); }

  private:
    Loader loader_;
    QHash<QString, QImage> images_;
    QHash<QString, bool> asked_;
};

}  // namespace host
