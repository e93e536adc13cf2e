#pragma once

#include <QByteArray>
#include <vector>

namespace mail::bench {

// A reproducible corpus of raw messages in the shapes real mailboxes hold:
// plain text, text with HTML, mixed with attachments, nested (forwarded
// messages inside mixed inside alternative) and several character sets.
std::vector<QByteArray> generate_corpus(int count, unsigned seed = 42);

}  // namespace mail::bench
