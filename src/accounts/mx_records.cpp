// MX records from a DNS-over-HTTPS JSON answer (the format of Google Public DNS
// and Cloudflare: {"Answer": [{"type": 15, "data": "10 mx.example.com."}]}).
#include <algorithm>
#include <string>

#include "accounts/discovery_detail.h"
#include "store/json_read.h"

namespace mail {

namespace {

// Only records of this DNS type are read; an answer may also list others, such as the CNAME
// records passed on the way.
constexpr int kMxRecordType = 15;

struct MxRecord {
    unsigned preference = 0;
    QString host;
};

// Splits at the first white space: before it a decimal number up to 65535, after it the host. "10
// mx.example.com." gives preference 10 and host "mx.example.com.", with the closing dot kept. A
// lone "10", an empty string or "x mx.example.com" gives none.
std::optional<MxRecord> read_mx_data(const QString& data) {
    const QString text = data.trimmed();
    qsizetype split = 0;
    while (split < text.size() && !text[split].isSpace())
        ++split;
    if (split == 0 || split == text.size()) return std::nullopt;
    bool ok = false;
    const unsigned preference = text.left(split).toUInt(&ok, 10);
    if (!ok || preference > 65535) return std::nullopt;
    const QString host = text.mid(split).trimmed();
    if (host.isEmpty()) return std::nullopt;
    return MxRecord{preference, host};
}

}  // namespace

std::vector<QString> mx_hosts_by_preference(const QByteArray& json_answer) {
    auto parsed = json::parse_strict(
        std::string_view(json_answer.constData(), std::size_t(json_answer.size())));
    if (!parsed || !parsed.value().is_object()) return {};
    const json::Json& root = parsed.value();
    auto answer = root.find("Answer");
    if (answer == root.end() || !answer->is_array()) return {};
    std::vector<MxRecord> records;
    // A malformed record is skipped by itself, so the usable ones beside it still count.
    for (const json::Json& record : *answer) {
        if (!record.is_object()) continue;
        auto type = record.find("type");
        auto data = record.find("data");
        if (type == record.end() || !type->is_number_integer() ||
            type->get<std::int64_t>() != kMxRecordType)
            continue;
        if (data == record.end() || !data->is_string()) continue;
        if (auto mx = read_mx_data(QString::fromStdString(data->get<std::string>())))
            records.push_back(std::move(*mx));
    }
    // The lowest preference comes first, and the stable sort keeps the answer's order among
    // equals: 20 a, 10 b, 10 c becomes b, c, a.
    std::stable_sort(records.begin(), records.end(), [](const MxRecord& a, const MxRecord& b) {
        return a.preference < b.preference;
    });
    std::vector<QString> hosts;
    hosts.reserve(records.size());
    for (MxRecord& record : records)
        hosts.push_back(std::move(record.host));
    return hosts;
}

// Checks characters and dots only, without a lookup. One closing dot passes, so "example.com." is
// accepted while ".com" and "a..b" are not. Letters beyond ASCII pass for internationalised names,
// but each UTF-16 unit is tested alone, so a character stored as a surrogate pair is refused.
bool is_plausible_host_name(QStringView name) {
    // The longest name DNS allows.
    constexpr qsizetype kMaxNameChars = 253;
    if (name.isEmpty() || name.size() > kMaxNameChars) return false;
    if (name.startsWith(u'.') || name.contains(u"..")) return false;
    for (QChar c : name) {
        const bool ok = c.unicode() > 0x7f
                            ? c.isLetterOrNumber()
                            : (c.isLetterOrNumber() || c == '-' || c == '.' || c == '_');
        if (!ok) return false;
    }
    return true;
}

}  // namespace mail
