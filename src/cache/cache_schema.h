#pragma once

namespace mail::cache {

// Marks the file as a mail cache of ours ("MlCa").
inline constexpr int kApplicationId = 0x4d6c4361;
// Raised whenever the tables change shape or tokenizer. A file of an older
// version that an upgrade step below reaches is brought up to date in place;
// any other is set aside and rebuilt from the server: it holds nothing else.
inline constexpr int kSchemaVersion = 2;

// The tables, index and triggers of a fresh cache, in one script.
extern const char* const kSchema;

// What turns a cache of version 1 into one of version 2, in one script: the
// time each mailbox last agreed with the server, and the index that finds a
// message's copies in other mailboxes by Message-ID.
extern const char* const kUpgradeFrom1;

}  // namespace mail::cache
