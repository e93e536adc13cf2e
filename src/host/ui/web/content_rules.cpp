/*
 * Turns a JSON list of content-blocking rules into regular expressions with type sets, then tests
 * loads against them. Parsing keeps the rules that block and raises a lasting flag for whatever it
 * cannot understand. A query consults that flag first, then the kept rules until one matches.
 * Since no kept rule can lift a block, their order does not affect the answer.
 */
#include "host/ui/web/content_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace host::web {

namespace {

// An unknown name returns false and leaves type untouched. Several names share one type: "ping",
// "fetch" and "websocket" all become Raw, so a rule for one of them covers the others too.
bool type_from_name(const QString& name, ResourceType& type) {
    static const QHash<QString, ResourceType> names{{"document", ResourceType::Document},
                                                    {"image", ResourceType::Image},
                                                    {"style-sheet", ResourceType::StyleSheet},
                                                    {"script", ResourceType::Script},
                                                    {"font", ResourceType::Font},
                                                    {"raw", ResourceType::Raw},
                                                    {"media", ResourceType::Media},
                                                    {"svg-document", ResourceType::Document},
                                                    {"popup", ResourceType::Other},
                                                    {"ping", ResourceType::Raw},
                                                    {"fetch", ResourceType::Raw},
                                                    {"websocket", ResourceType::Raw},
                                                    {"other", ResourceType::Other}};
    auto it = names.constFind(name);
    if (it == names.constEnd()) return false;
    type = *it;
    return true;
}

}  // namespace

QString resource_type_name(ResourceType type) {
    switch (type) {
        case ResourceType::Document:
            return "document";
        case ResourceType::Image:
            return "image";
        case ResourceType::StyleSheet:
            return "style-sheet";
        case ResourceType::Script:
            return "script";
        case ResourceType::Font:
            return "font";
        case ResourceType::Raw:
            return "raw";
        case ResourceType::Media:
            return "media";
        case ResourceType::Other:
            break;
    }
    return "other";
}

ContentRules ContentRules::parse(const QString& json) {
    ContentRules rules;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Empty text is not valid JSON, so it gives a fail-closed set, while "[]" parses and blocks
    // nothing.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        rules.fail_closed_ = true;
        return rules;
    }
    for (const QJsonValue& value : doc.array()) {
        const QJsonObject trigger = value.toObject().value("trigger").toObject();
        const QString action = value.toObject().value("action").toObject().value("type").toString();
        Rule rule;
        rule.filter = QRegularExpression(trigger.value("url-filter").toString(),
                                         trigger.value("url-filter-is-case-sensitive").toBool()
                                             ? QRegularExpression::NoPatternOption
                                             : QRegularExpression::CaseInsensitiveOption);
        // An element that is not an object reads as an empty trigger and ends up here. The loop
        // goes on, but the flag stays set for the whole list.
        if (!trigger.contains("url-filter") || !rule.filter.isValid()) {
            rules.fail_closed_ = true;
            continue;
        }
        // A missing or empty list leaves the set empty, which blocks() reads as every type. With
        // ["image", "bogus"], Image is inserted first, then the unknown name clears it again, and
        // the break stops later names from narrowing the set.
        for (const QJsonValue& name : trigger.value("resource-type").toArray()) {
            ResourceType type{};
            // An unknown type name would otherwise widen the rule to every type;
            // widening a block is the safe reading.
            if (!type_from_name(name.toString(), type)) {
                rule.types.clear();
                break;
            }
            rule.types.insert(type);
        }
        // The four other known actions leave block false, so such a rule is dropped below without
        // setting the flag.
        if (action == "block") {
            rule.block = true;
        } else if (action != "ignore-previous-rules" && action != "css-display-none" &&
                   action != "block-cookies" && action != "make-https") {
            rules.fail_closed_ = true;
            continue;
        }
        // Rules that lift earlier blocks are not honoured: nothing here may
        // unblock what another rule blocked.
        if (rule.block) rules.rules_.push_back(std::move(rule));
    }
    return rules;
}

bool ContentRules::blocks(const QUrl& url, ResourceType type) const {
    const QString scheme = url.scheme().toLower();
    // Inline data: URLs escape the fail-closed flag but still go through the kept rules; any other
    // scheme, even an empty one, counts as remote.
    const bool remote = scheme != "data";
    if (fail_closed_ && remote) return true;
    const QString text = url.toString(QUrl::FullyEncoded);
    for (const Rule& rule : rules_) {
        if (!rule.types.isEmpty() && !rule.types.contains(type)) continue;
        // The filter may match anywhere in the encoded URL unless its pattern is anchored.
        if (rule.filter.match(text).hasMatch()) return true;
    }
    return false;
}

}  // namespace host::web
