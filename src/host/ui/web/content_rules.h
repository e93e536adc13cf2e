#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QUrl>
#include <vector>

namespace host::web {

// The kinds of load a document makes, named as content-blocking rules name them.
enum class ResourceType { Document, Image, StyleSheet, Script, Font, Raw, Media, Other };

QString resource_type_name(ResourceType type);

// Content-blocking rules: an ordered list of (URL pattern, optional resource
// types, action). A load is blocked when any matching rule says "block".
class ContentRules {
  public:
    // Parsed from the JSON text. Text that does not parse, or a rule that
    // cannot be understood, blocks every remote load: a broken rule list must
    // never open anything up.
    static ContentRules parse(const QString& json);
    // No rules: nothing is blocked by rules (other limits still apply).
    static ContentRules none() { return {}; }

    bool blocks(const QUrl& url, ResourceType type) const;
    bool fail_closed() const { return fail_closed_; }

  private:
    struct Rule {
        QRegularExpression filter;
        QSet<ResourceType> types;  // empty = every type
        bool block = false;
    };
    std::vector<Rule> rules_;
    bool fail_closed_ = false;
};

}  // namespace host::web
