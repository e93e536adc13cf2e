// Any bytes at all must convert to text without crashing or hanging, and the
// text may not outgrow the input: every character shown comes from a byte of
// the input, apart from the line breaks and cell spaces that tags stand for.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "engine/decode/html_text.h"

namespace {

// Each input byte yields at most one UTF-16 unit of text (entities only
// shrink, a bad byte becomes one U+FFFD), and the shortest tag that adds
// breaks ("<p>") spends three bytes on at most two of them.
constexpr qsizetype kMaxGrowth = 2;
constexpr qsizetype kSlack = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString html =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = mail::html_to_text(html);
    if (text.size() > kMaxGrowth * static_cast<qsizetype>(size) + kSlack) std::abort();
    // The result is trimmed: no caller has to strip it again.
    if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace())) std::abort();
    return 0;
}
