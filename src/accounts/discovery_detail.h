#pragma once

// Pieces of provider discovery that tests and tools use on their own.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

#include "accounts/discovery.h"

namespace mail {

// The built-in settings of a well-known provider.
DiscoveredSettings provider_settings(KnownProvider provider);

// The MX host names of a DNS-over-HTTPS JSON answer ("Answer" records of type
// 15 whose data reads "PREFERENCE HOST"), lowest preference first; records
// that do not read that way are skipped, and an answer that is not JSON gives
// none.
std::vector<QString> mx_hosts_by_preference(const QByteArray& json_answer);

// A host name discovery may put into a URL or hand to the setup form: letters,
// digits, "-", "." and "_" (and letters of any script, for international
// names), no empty label, at most 253 characters. Anything else could change
// what a request asks for, or is no host at all.
bool is_plausible_host_name(QStringView name);

}  // namespace mail
