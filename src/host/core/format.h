#pragma once

#include <QString>
#include <cstdint>

namespace host::format {

// A size for people: "512 B", "1.5 KB", "12 KB", "3.4 MB", "1.2 GB" (powers of 1024,
// one decimal below ten units, none above).
QString bytes(std::uint64_t count);

}  // namespace host::format
