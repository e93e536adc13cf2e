#pragma once

#include <QString>

#include "host/ui/widgets/toast.h"

namespace mail {

// The tone of the status line, read from what it says: the first matching
// rule on the lower-cased text wins, so "Sync failed" is an error, not activity.
host::toast::Tone status_tone(const QString& text);

}  // namespace mail
