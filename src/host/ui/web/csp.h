#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <vector>

#include "host/ui/web/content_rules.h"

namespace host::web {

// A Content-Security-Policy as far as a document without scripts needs it:
// which sources each kind of load may come from. Several policies are all
// enforced (a document cannot loosen a policy by adding its own).
class ContentSecurityPolicy {
  public:
    // Adds one policy text ("directive source source; directive …").
    void add(const QString& policy);
    bool empty() const { return policies_.empty(); }
    // Whether a load of that type from that URL is allowed by every policy.
    bool allows(const QUrl& url, ResourceType type) const;

    // The policies a document declares in <meta http-equiv="Content-Security-Policy">.
    static ContentSecurityPolicy from_document(const QString& html);

  private:
    using Policy = QHash<QString, QStringList>;  // directive -> sources
    static bool policy_allows(const Policy& policy, const QUrl& url, ResourceType type);
    static bool source_matches(const QString& source, const QUrl& url);

    std::vector<Policy> policies_;
};

}  // namespace host::web
