#pragma once

// What a source offers the host's search: pages of results from its catalogue,
// one result by identifier, statistics, whether a page is still current, and
// the resolution of a result's action address into the resource the host acts
// on. Desktop search (the shell's provider interface) and any in-window search
// ask through this and nothing else.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/core/actions/resource.h"
#include "host/core/result.h"
#include "host/core/search/search_catalog.h"

namespace host::search {

class SearchProvider {
  public:
    virtual ~SearchProvider() = default;

    // The name results are grouped under.
    virtual QString name() const = 0;
    // A page of matches, best first; an empty page while nothing is published.
    virtual Result<SearchPage> query(QStringView text, std::size_t offset, std::size_t limit) = 0;
    // The published entry with this identifier, or none.
    virtual Result<std::optional<SearchHit>> find(QStringView id) = 0;
    virtual SearchStatistics statistics() const = 0;
    virtual bool is_current(std::uint64_t cursor) const = 0;
    // The resource an action address names, or none when it names nothing the
    // source publishes.
    virtual std::optional<actions::Resource> resolve(std::string_view address) const = 0;
};

}  // namespace host::search
