/*
 * Picks a toast tone by searching the status text for fixed English fragments, the most severe
 * group first.
 */
#include "app/status_tone.h"

#include <initializer_list>

namespace mail {

namespace {

// Entries must already be lower case, as only the text is folded; they match inside words, so
// "sync" finds "syncing".
bool contains_any(const QString& lower, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (lower.contains(QString::fromUtf8(word))) return true;
    return false;
}

}  // namespace

host::toast::Tone status_tone(const QString& text) {
    const QString lower = text.toLower();
    if (contains_any(lower, {"failed", "couldn’t", "couldn't", "error"}))
        return host::toast::Tone::Error;
    if (contains_any(lower, {"offline", "isn't available"})) return host::toast::Tone::Warning;
    if (contains_any(lower, {"sync", "connecting", "opening"})) return host::toast::Tone::Activity;
    // Empty text ends here too, since it contains no fragment.
    return host::toast::Tone::Plain;
}

}  // namespace mail
