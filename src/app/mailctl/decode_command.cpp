// mailctl decode FILE...: one JSON object per file, on its own line.
#include <QFile>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "engine/decode/decode.h"

namespace mail::ctl {

namespace {

using Json = nlohmann::ordered_json;

// Json has no conversion from QString, so text goes through a UTF-8 std::string, the encoding the
// JSON library expects. The helpers below build on this one.
Json text(const QString& value) {
    return value.toStdString();
}

Json optional_text(const std::optional<QString>& value) {
    // An absent value becomes null and a present but empty one becomes "", so the key stays in the
    // object and a script can tell the two apart.
    return value ? text(*value) : Json(nullptr);
}

Json address(const MailAddress& a) {
    return Json{{"email", text(a.email)}, {"name", optional_text(a.name)}};
}

Json addresses(const std::vector<MailAddress>& list) {
    // Starting from an explicit array makes an empty list print as []; a default-constructed Json
    // would print as null.
    Json out = Json::array();
    for (const MailAddress& a : list)
        out.push_back(address(a));
    return out;
}

Json message_json(const MailMessage& m) {
    Json attachments = Json::array();
    for (const MessageAttachment& a : m.attachments) {
        attachments.push_back(
            Json{{"filename", text(a.filename)}, {"mime", text(a.mime)}, {"size", a.size}});
    }
    return Json{{"id", text(message_key(m.id))},
                {"from", address(m.from)},
                {"to", addresses(m.to)},
                {"cc", addresses(m.cc)},
                {"subject", text(m.subject)},
                {"body", text(m.body)},
                {"html_body", optional_text(m.html_body)},
                {"message_id", optional_text(m.message_id)},
                {"thread_ref", optional_text(m.thread_ref)},
                {"attachments", attachments}};
}

Json decode_file(const QByteArray& raw) {
    // Without a usable date in the headers the message is decoded with 0. The value does not show
    // in the output, because message_json prints no date.
    const std::int64_t date = date_header_minutes(raw).value_or(0);
    const std::optional<MailMessage> message = decode_message(raw, date, FolderRole::Inbox);
    if (!message) return Json{{"error", "no message found in the file"}};
    return message_json(*message);
}

void print_line(const Json& value) {
    // Replace rather than throw: the output must stay one valid line per file.
    const std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

nlohmann::ordered_json decoded_message_json(const MailMessage& message) {
    return message_json(message);
}

int run_decode(const QStringList& files) {
    if (files.isEmpty()) {
        std::fputs("usage: mailctl decode FILE...\n", stderr);
        return 2;
    }
    int status = 0;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // An unreadable file still yields one line, an error object, so the nth output line
            // belongs to the nth argument. The remaining files are decoded as usual and the exit
            // code becomes 1.
            print_line(Json{{"error", text("cannot read " + path + ": " + file.errorString())}});
            status = 1;
            continue;
        }
        print_line(decode_file(file.readAll()));
    }
    std::fflush(stdout);
    return status;
}

}  // namespace mail::ctl
