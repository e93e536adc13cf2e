#pragma once

// Mail as a source of the host's search: the catalogue the window keeps in
// step with the mailbox, and the resolution of result addresses into the
// message and folder resources. Desktop search (the shell's D-Bus interface)
// and `mailctl search` reach the window's mail only through this.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "host/core/search/search_provider.h"

namespace mail {

class MailApp;

// Terms from outside (the desktop shell, scripts) are bounded before anything
// reads them: a person searches with a few short words, and a flood of terms
// or a pasted megabyte must cost no more than that.
inline constexpr qsizetype kMaxSearchTerms = 16;
inline constexpr qsizetype kMaxSearchTermChars = 128;
// The shell shows a handful of results per application; more than this only
// costs time on every keystroke.
inline constexpr std::size_t kMaxShellResults = 50;
// Result identifiers are action addresses of at most a few dozen characters;
// the shell asks for the metas of the results it shows.
inline constexpr qsizetype kMaxResultIdChars = 512;
inline constexpr qsizetype kMaxMetaRequests = 256;

class MailSearchProvider : public host::search::SearchProvider {
  public:
    explicit MailSearchProvider(MailApp& app) : app_(app) {}

    QString name() const override;
    host::Result<host::search::SearchPage> query(QStringView text, std::size_t offset,
                                                 std::size_t limit) override;
    host::Result<std::optional<host::search::SearchHit>> find(QStringView id) override;
    host::search::SearchStatistics statistics() const override;
    bool is_current(std::uint64_t cursor) const override;
    std::optional<host::actions::Resource> resolve(std::string_view address) const override;

  private:
    MailApp& app_;
};

// The text searched for: the first terms, each cut and cleaned of control
// characters (NUL included) and broken UTF-16, joined by single spaces. Only
// the catalogue turns it into a query, always as quoted words.
QString search_text_from_terms(const QStringList& terms);

// The shell's description of one result: id, name, description (the sender,
// or the kind for a folder) and a themed icon with fallbacks ("gicon").
QVariantMap result_meta(const host::search::SearchHit& hit);

// Opens what a published result names with the result's verb ("open"): the
// message in the reader (marking it read), or the folder. An address search
// never published (a message in Trash, the mailbox) is refused.
host::Status activate_search_result(MailApp& app, host::search::SearchProvider& provider,
                                    const QString& id);

// Shows the message list searching for the text, with the search field focused.
void open_search(MailApp& app, const QString& text);

}  // namespace mail
