#pragma once
// Another device on the Dovecot peer (other_client.py): files messages and
// reads mailboxes back with Python's imaplib and its strict email parser.

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <optional>

namespace other_client {

// What the script printed; none when it failed.
inline std::optional<QByteArray> run(quint16 port, const QString& user, const QStringList& args) {
    QProcess python;
    python.start("/usr/bin/python3",
                 QStringList{QString(MAIL_SOURCE_DIR) + "/tests/engine_live/other_client.py",
                             QString::number(port), user} +
                     args);
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning("other_client.py failed: %s", python.readAllStandardError().constData());
        return std::nullopt;
    }
    return python.readAllStandardOutput();
}

inline bool append(quint16 port, const QString& user, const QString& subject, int count = 1) {
    return run(port, user, {"append", "INBOX", subject, QString::number(count)}).has_value();
}

inline QJsonArray read(quint16 port, const QString& user, const QString& mailbox) {
    return QJsonDocument::fromJson(run(port, user, {"read", mailbox}).value_or("[]")).array();
}

inline QStringList flags(quint16 port, const QString& user, const QString& mailbox,
                         const QString& message_id) {
    QStringList out;
    const auto printed = run(port, user, {"flags", mailbox, message_id}).value_or("[]");
    for (const auto& f : QJsonDocument::fromJson(printed).array())
        out << f.toString();
    return out;
}

}  // namespace other_client
