#pragma once

#include <QHash>
#include <QString>
#include <utility>
#include <vector>

namespace host::i18n {

using Args = std::vector<std::pair<QString, QString>>;

// A message catalogue in Fluent's one-line form: `key = text`, `#` comments,
// placeables `{ $name }`. Multi-line messages, selectors and terms are not used.
class Catalog {
  public:
    static Catalog parse(const QString& source);

    bool contains(const QString& key) const { return messages_.contains(key); }
    // The text for key with its placeables filled from args; a missing key
    // answers the key itself so a gap shows up on screen instead of blank space.
    QString format(const QString& key, const Args& args = {}) const;

  private:
    QHash<QString, QString> messages_;
};

// The catalogue built into the program (en-US).
const Catalog& embedded();

QString t(const QString& key);
QString t_args(const QString& key, const Args& args);

}  // namespace host::i18n
