#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/core/result.h"
#include "host/core/search/search_catalog.h"
#include "store/collection.h"

namespace mail {

// The name Mail's entries carry in the host's search.
inline constexpr char16_t kSearchSourceName[] = u"Mail";

// At most this many messages are published: the newest. The host's search
// shows the newest matches, and rebuilding every message of a large mailbox
// on each change would stall the window.
inline constexpr std::size_t kMaxPublishedMessages = 2000;

// The messages published: those not in Trash, the newest kMaxPublishedMessages
// of them when there are more, in the mailbox's order.
std::vector<const MailMessage*> published_messages(const MessageCollection& mailbox);
// Every entry Mail publishes: the seven folders in the sidebar's order, then
// each published message.
std::vector<host::search::SearchEntry> search_entries(const MessageCollection& mailbox);

// Keeps the host catalogue in step with the mailbox. The catalogue is rebuilt
// only when the mailbox revision moved since the last attempt and a published
// text changed, so the call costs one comparison on an update that changed
// nothing.
class SearchPublisher {
  public:
    // The catalogue lives in memory unless a file is named (a cache file).
    explicit SearchPublisher(std::optional<QString> cache_file = std::nullopt);
    ~SearchPublisher();
    SearchPublisher(const SearchPublisher&) = delete;
    SearchPublisher& operator=(const SearchPublisher&) = delete;

    // Rebuilds when the revision changed. A failure is reported once, for the
    // revision that failed; the next change of the mailbox tries again.
    host::Status refresh(const MessageCollection& mailbox);

    // None until the first refresh opened it, or when it could not be opened.
    host::search::SearchCatalog* catalog() { return catalog_.get(); }
    std::optional<std::uint64_t> built_revision() const { return attempted_revision_; }
    // Why the catalogue could not be opened or replaced last time; none after
    // a rebuild that succeeded (the resource tree reports it while it lasts).
    const std::optional<QString>& error() const { return error_; }
    // How many rebuilds ran: what a test reads to see that nothing was redone.
    std::uint64_t rebuilds() const { return rebuilds_; }

  private:
    host::Status ensure_open();

    std::optional<QString> cache_file_;
    std::unique_ptr<host::search::SearchCatalog> catalog_;
    std::optional<std::uint64_t> attempted_revision_;
    std::uint64_t rebuilds_ = 0;
    // What the catalogue holds (published_fingerprint), after a replacement
    // that succeeded.
    std::optional<std::size_t> published_;
    std::optional<QString> error_;
};

// The per-update step: refreshes the catalogue and, when that fails, tells the
// user with "Mail search could not replace its catalogue: {error}".
void refresh_search_catalogue(SearchPublisher& publisher, const MessageCollection& mailbox,
                              std::optional<QString>& status_text);

}  // namespace mail
