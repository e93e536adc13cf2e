// What providers' servers answer while an account is set up and signs in, as
// a broken or hostile server may send it: a DNS-over-HTTPS MX answer and an
// OAuth token response. Neither reader may crash or hang; each MX host is a
// trimmed piece of the answer; and tokens read from a response must survive
// being stored and read back exactly, as the keyring does with them.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "accounts/discovery_detail.h"
#include "accounts/oauth.h"

namespace {

void check_mx_answer(const QByteArray& answer) {
    qsizetype host_chars = 0;
    for (const QString& host : mail::mx_hosts_by_preference(answer)) {
        if (host.isEmpty() || host.trimmed() != host) std::abort();
        host_chars += host.size();
    }
    // A host is read from the answer's text: each character comes from at
    // least one byte, and each record spends more bytes than that.
    if (host_chars > answer.size()) std::abort();
}

void check_token_response(const QByteArray& body) {
    const auto tokens = mail::parse_token_response(body);
    if (!tokens) return;
    if (tokens->access_token.isEmpty()) std::abort();
    // Writing must not throw on anything a server sent (JSON text must be
    // valid UTF-8), and reading the text back gives the same tokens.
    const std::string stored = mail::tokens_to_json(*tokens).dump();
    const auto again = nlohmann::ordered_json::parse(stored, nullptr, false);
    const auto read_back = mail::tokens_from_json(again);
    if (!read_back || !(*read_back == *tokens)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check_mx_answer(bytes);
    check_token_response(bytes);
    return 0;
}
