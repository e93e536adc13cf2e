#pragma once
// What a strict outside reader (Python's email package, tests/engine/read_back.py)
// makes of a message: our own decoder is lenient and forgives what other
// clients would show garbled.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace strict_read {

// The reader's JSON: "subject", "defects" and "parts" (type, charset,
// filename and text or error per leaf part); empty when the reader failed.
inline QJsonObject read_back(const QByteArray& message) {
    QProcess python;
    python.start("/usr/bin/python3", {QString(MAIL_SOURCE_DIR) + "/tests/engine/read_back.py"});
    if (!python.waitForStarted()) return {};
    python.write(message);
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0) return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The first leaf part of the given type, or an empty object.
inline QJsonObject part_of_type(const QJsonObject& read, const QString& type) {
    for (const QJsonValue& part : read["parts"].toArray()) {
        if (part["type"].toString() == type) return part.toObject();
    }
    return {};
}

// A part's text with CRLF line ends made LF and the final line end dropped,
// to compare with what was typed.
inline QString typed_text(const QJsonObject& part) {
    QString text = part["text"].toString();
    text.replace("\r\n", "\n");
    while (text.endsWith('\n'))
        text.chop(1);
    return text;
}

}  // namespace strict_read
