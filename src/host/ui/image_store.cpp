/*
 * Serves pictures by URL, asking the loader on the first miss only; returned pointers lead into
 * the hash, so a later insert may invalidate them.
 */
#include "host/ui/image_store.h"

namespace host {

const QImage* ImageStore::get(const QString& url) {
    if (auto it = images_.constFind(url); it != images_.constEnd()) return &*it;
    if (asked_.contains(url)) return nullptr;
    asked_.insert(url, true);
    if (auto image = loader_(url); image && !image->isNull()) {
        images_.insert(url, std::move(*image));
        return &*images_.constFind(url);
    }
    return nullptr;
}

}  // namespace host
