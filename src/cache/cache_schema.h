#pragma once

namespace mail::cache {

// Marks the file as a mail cache of ours ("MlCa").
inline constexpr int kApplicationId = 0x4d6c4361;
// Raised whenever the tables change shape or tokenizer. A file of another
// version is set aside and rebuilt from the server: it holds nothing else.
inline constexpr int kSchemaVersion = 1;

// The tables, index and triggers of a fresh cache, in one script.
extern const char* const kSchema;

}  // namespace mail::cache
