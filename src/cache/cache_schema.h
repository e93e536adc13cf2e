#pragma once

namespace mail::cache {

// Marks the file as a mail cache of ours ("MlCa").
inline constexpr int kApplicationId = 0x4d6c4361;
// Raised whenever the tables change shape or tokenizer. A file of an older
// version that an upgrade step below reaches is brought up to date in place;
// any other is set aside and rebuilt from the server: it holds nothing else.
inline constexpr int kSchemaVersion = 3;

// Step i brings a cache of version i (0: a new, empty file) to version i + 1,
// each in one script; a file is brought to kSchemaVersion by the steps from
// its own version on, in one transaction, and then marked with it.
extern const char* const kSchemaSteps[kSchemaVersion];

}  // namespace mail::cache
