#pragma once

#include <QByteArray>

namespace mail {

// Most lines that can open a MIME part or an embedded message that one message
// may hold. Each costs the parser an object and a level of recursion, so a
// crafted message with millions of them would cost memory and stack out of all
// proportion to its size; real mail stays far below this.
inline constexpr int kMaxPartLines = 2000;

// The prefix of raw that the parser may see: everything up to the line that
// would open one part too many. Parts beyond it are not shown.
QByteArray bounded_message(const QByteArray& raw);

}  // namespace mail
