/*
 * Splits colon-separated target strings into a message or an account and what is meant on it. The
 * parsers return nothing when a piece does not fit. Indexes are read but not compared with a list,
 * so a caller must check their range before using them.
 */
#include "actions/semantic_target.h"

namespace mail {

std::optional<std::size_t> parse_index(const QString& text) {
    // The length limit comes before the arithmetic and bounds the value; raising it must keep the
    // largest number of that many digits within std::size_t.
    if (text.isEmpty() || text.size() > kMaxIndexDigits) return std::nullopt;
    std::size_t value = 0;
    for (QChar c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::size_t(c.unicode() - '0');
    }
    return value;
}

std::optional<ContextTarget> parse_context_target(const QString& rest) {
    const qsizetype colon = rest.lastIndexOf(':');
    if (colon < 0) return std::nullopt;
    const auto id = message_id_from_key(rest.left(colon));
    const auto index = parse_index(rest.mid(colon + 1));
    if (!id || !index) return std::nullopt;
    return ContextTarget{*id, *index};
}

std::optional<ReaderTarget> parse_reader_target(const QString& rest) {
    // The first colon ends the key, because the verb may hold another: with a message key K,
    // "K:save-attachment:2" leaves the verb "save-attachment:2" and gives attachment 2.
    const qsizetype colon = rest.indexOf(':');
    if (colon < 0) return std::nullopt;
    const auto id = message_id_from_key(rest.left(colon));
    if (!id) return std::nullopt;
    const QString verb = rest.mid(colon + 1);
    // For an attachment, `code` keeps this initial Reply, so readers of the target must look at
    // `attachment` first.
    ReaderTarget target{*id, ReaderCode::Reply, std::nullopt};
    if (verb.startsWith("save-attachment:")) {
        target.attachment = parse_index(verb.mid(16));
        if (!target.attachment) return std::nullopt;
        return target;
    }
    static const std::pair<const char*, ReaderCode> verbs[] = {
        {"reply", ReaderCode::Reply},     {"archive", ReaderCode::Archive},
        {"delete", ReaderCode::Delete},   {"star", ReaderCode::ToggleStar},
        {"read", ReaderCode::ToggleRead},
    };
    for (const auto& [word, code] : verbs) {
        if (verb == QLatin1String(word)) {
            target.code = code;
            return target;
        }
    }
    return std::nullopt;
}

std::optional<FolderTarget> parse_folder_target(const QString& rest) {
    const qsizetype colon = rest.indexOf(':');
    if (colon < 0) return std::nullopt;
    const auto account = parse_index(rest.left(colon));
    if (!account) return std::nullopt;
    const QString folder = rest.mid(colon + 1);
    // Role words are tried first; other text must decode as a server folder id, and only that
    // result carries a mailbox name.
    if (const auto role = folder_role_from_word(folder)) return FolderTarget{*account, *role, {}};
    if (auto mailbox = server_folder_from_id(folder))
        return FolderTarget{*account, FolderRole::Other, std::move(*mailbox)};
    return std::nullopt;
}

}  // namespace mail
