#include "protocol/imap/client.h"

#include <QTimeZone>

namespace mail::imap {

namespace {

QString server_text(const Response& r) {
    return QString::fromUtf8(r.status + (r.text.isEmpty() ? "" : " " + r.text));
}

void read_capabilities(const std::vector<Value>& items, size_t from, QByteArrayList& out) {
    out.clear();
    for (size_t i = from; i < items.size(); ++i)
        out << items[i].text.toUpper();
}

// "[CAPABILITY a b c] text" inside a status response.
void capabilities_from_code(const QByteArray& text, QByteArrayList& out) {
    if (!text.startsWith("[CAPABILITY ")) return;
    const qsizetype end = text.indexOf(']');
    if (end < 0) return;
    out = text.mid(12, end - 12).toUpper().split(' ');
}

FetchedMessage fetched_from(const std::vector<Value>& attributes) {
    FetchedMessage out;
    for (size_t i = 0; i + 1 < attributes.size(); i += 2) {
        const Value& name = attributes[i];
        const Value& value = attributes[i + 1];
        if (name.is_atom("UID")) {
            out.uid = value.text.toUInt();
        } else if (name.is_atom("FLAGS")) {
            for (const Value& flag : value.items)
                out.flags << flag.text;
        } else if (name.is_atom("INTERNALDATE")) {
            out.internal_date = parse_internal_date(value.text);
        } else if (name.kind == Value::Kind::Atom && name.text.toUpper().startsWith("BODY[") &&
                   value.kind == Value::Kind::String) {
            out.body = value.text;
        }
    }
    return out;
}

}  // namespace

std::optional<QDateTime> parse_internal_date(const QByteArray& raw) {
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QByteArrayList parts = raw.trimmed().split(' ');
    QByteArrayList words;
    for (const QByteArray& p : parts) {
        if (!p.isEmpty()) words << p;
    }
    if (words.size() != 3) return std::nullopt;
    const QByteArrayList dmy = words[0].split('-');
    const QByteArrayList hms = words[1].split(':');
    const QByteArray& zone = words[2];
    if (dmy.size() != 3 || hms.size() != 3 || zone.size() != 5) return std::nullopt;
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (dmy[1].toUpper() == kMonths[i]) month = i + 1;
    }
    bool ok[7] = {};
    const int day = dmy[0].toInt(&ok[0]), year = dmy[2].toInt(&ok[1]);
    const int h = hms[0].toInt(&ok[2]), m = hms[1].toInt(&ok[3]), s = hms[2].toInt(&ok[4]);
    const int zh = zone.mid(1, 2).toInt(&ok[5]), zm = zone.mid(3, 2).toInt(&ok[6]);
    for (bool b : ok) {
        if (!b) return std::nullopt;
    }
    if (month == 0 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(h, m, s);
    if (!date.isValid() || !time.isValid() || zh > 23 || zm > 59) return std::nullopt;
    const int offset = (zone[0] == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}

host::Result<std::unique_ptr<Client>> Client::connect(const ConnectOptions& options) {
    auto stream =
        protocol::TlsStream::open(options.host, options.port, options.tls, options.timeout_ms);
    if (!stream) return host::Error{stream.error()};
    std::unique_ptr<Client> client(new Client(std::move(stream).value()));
    auto greeting = client->next_response();
    if (!greeting) return host::Error{greeting.error()};
    const Response& g = greeting.value();
    if (g.kind != Response::Kind::Untagged || (g.status != "OK" && g.status != "PREAUTH")) {
        return host::Error{"the server refused the connection: " + server_text(g)};
    }
    capabilities_from_code(g.text, client->capabilities_);
    return client;
}

host::Result<Response> Client::next_response() {
    for (;;) {
        auto parsed = parser_.next();
        if (!parsed) return host::Error{parsed.error()};
        if (parsed.value()) return std::move(*parsed.value());
        auto bytes = stream_->read();
        if (!bytes) {
            if (!bye_.isEmpty()) {
                return host::Error{"the server ended the session: " + QString::fromUtf8(bye_)};
            }
            return host::Error{bytes.error()};
        }
        parser_.feed(bytes.value());
    }
}

void Client::note_untagged(Response& response, const Untagged& on_untagged) {
    if (response.status == "BYE") {
        bye_ = response.text.isEmpty() ? QByteArray("BYE") : response.text;
        return;
    }
    if (!response.status.isEmpty()) {
        capabilities_from_code(response.text, capabilities_);
        return;
    }
    if (!response.items.empty() && response.items[0].is_atom("CAPABILITY")) {
        read_capabilities(response.items, 1, capabilities_);
    }
    if (on_untagged) on_untagged(response);
}

host::Status Client::wait_for_continuation(const Command& command, const Untagged& on_untagged) {
    for (;;) {
        auto response = next_response();
        if (!response) return host::Error{response.error()};
        Response& r = response.value();
        if (r.kind == Response::Kind::Continuation) return host::ok_status();
        if (r.kind == Response::Kind::Tagged) {
            return host::Error{QString::fromLatin1(command.verb) + " failed: " + server_text(r)};
        }
        note_untagged(r, on_untagged);
    }
}

host::Status Client::run(const Command& command, const Untagged& on_untagged) {
    const QByteArray tag = "m" + QByteArray::number(next_tag_++);
    for (size_t i = 0; i < command.parts.size(); ++i) {
        if (i > 0) {
            if (auto s = wait_for_continuation(command, on_untagged); !s) return s;
        }
        const QByteArray bytes = i == 0 ? tag + ' ' + command.parts[i] : command.parts[i];
        if (auto s = stream_->write(bytes); !s) return s;
    }
    for (;;) {
        auto response = next_response();
        if (!response) return host::Error{response.error()};
        Response& r = response.value();
        if (r.kind == Response::Kind::Untagged) {
            note_untagged(r, on_untagged);
            continue;
        }
        if (r.kind == Response::Kind::Continuation || r.tag != tag) continue;
        if (r.status == "OK") return host::ok_status();
        return host::Error{QString::fromLatin1(command.verb) + " failed: " + server_text(r)};
    }
}

host::Status Client::simple(CommandBuilder builder) {
    auto command = builder.build();
    if (!command) return host::Error{command.error()};
    return run(command.value());
}

host::Status Client::login(const QString& user, const QString& password) {
    return simple(
        std::move(CommandBuilder("LOGIN").string(user.toUtf8()).string(password.toUtf8())));
}

host::Status Client::authenticate_xoauth2(const QString& user, const QString& access_token) {
    const QByteArray sasl = "user=" + user.toUtf8() +
                            "\x01"
                            "auth=Bearer " +
                            access_token.toUtf8() + "\x01\x01";
    // The SASL answer goes in the second part, after the server's "+"; a failure
    // arrives as another "+" carrying an error document, which takes an empty line.
    Command command{{"AUTHENTICATE XOAUTH2\r\n", sasl.toBase64() + "\r\n"}, "AUTHENTICATE"};
    const QByteArray tag = "m" + QByteArray::number(next_tag_);
    if (auto s = stream_->write(tag + ' ' + command.parts[0]); !s) return s;
    ++next_tag_;
    if (auto s = wait_for_continuation(command, {}); !s) return s;
    if (auto s = stream_->write(command.parts[1]); !s) return s;
    for (;;) {
        auto response = next_response();
        if (!response) return host::Error{response.error()};
        Response& r = response.value();
        if (r.kind == Response::Kind::Continuation) {
            if (auto s = stream_->write("\r\n"); !s) return s;
            continue;
        }
        if (r.kind == Response::Kind::Untagged) {
            note_untagged(r, {});
            continue;
        }
        if (r.tag != tag) continue;
        if (r.status == "OK") return host::ok_status();
        return host::Error{"AUTHENTICATE failed: " + server_text(r)};
    }
}

host::Result<QStringList> Client::list(const QString& reference, const QString& pattern) {
    auto command =
        CommandBuilder("LIST").string(reference.toUtf8()).string(pattern.toUtf8()).build();
    if (!command) return host::Error{command.error()};
    QStringList names;
    auto status = run(command.value(), [&](Response& r) {
        if (r.items.size() >= 4 && r.items[0].is_atom("LIST")) {
            names << QString::fromUtf8(r.items[3].text);
        }
    });
    if (!status) return host::Error{status.error()};
    return names;
}

host::Status Client::select(const QString& mailbox) {
    return simple(std::move(CommandBuilder("SELECT").string(mailbox.toUtf8())));
}

host::Result<std::vector<quint32>> Client::uid_search(const Command& command) {
    std::vector<quint32> uids;
    auto status = run(command, [&](Response& r) {
        if (r.items.empty() || !r.items[0].is_atom("SEARCH")) return;
        for (size_t i = 1; i < r.items.size(); ++i) {
            bool ok = false;
            const quint32 uid = r.items[i].text.toUInt(&ok);
            if (ok && r.items[i].kind == Value::Kind::Atom) uids.push_back(uid);
        }
    });
    if (!status) return host::Error{status.error()};
    return uids;
}

host::Result<std::vector<FetchedMessage>> Client::uid_fetch(const QByteArray& set,
                                                            const QByteArray& items) {
    Command command{{"UID FETCH " + set + ' ' + items + "\r\n"}, "UID FETCH"};
    std::vector<FetchedMessage> out;
    auto status = run(command, [&](Response& r) {
        if (r.items.size() >= 3 && r.items[1].is_atom("FETCH") &&
            r.items[2].kind == Value::Kind::List) {
            out.push_back(fetched_from(r.items[2].items));
        }
    });
    if (!status) return host::Error{status.error()};
    return out;
}

host::Status Client::uid_store(quint32 uid, const QByteArray& change) {
    return run({{"UID STORE " + QByteArray::number(uid) + ' ' + change + "\r\n"}, "UID STORE"});
}

host::Status Client::uid_move(quint32 uid, const QString& mailbox) {
    return simple(std::move(
        CommandBuilder("UID MOVE").atom(QByteArray::number(uid)).string(mailbox.toUtf8())));
}

host::Status Client::uid_expunge(quint32 uid) {
    return run({{"UID EXPUNGE " + QByteArray::number(uid) + "\r\n"}, "UID EXPUNGE"});
}

host::Status Client::logout() {
    auto status = run({{"LOGOUT\r\n"}, "LOGOUT"});
    stream_->close();
    return status;
}

}  // namespace mail::imap
