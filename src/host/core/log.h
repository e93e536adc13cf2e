#pragma once

#include <QLoggingCategory>
#include <QString>
#include <initializer_list>

namespace host::log {

Q_DECLARE_LOGGING_CATEGORY(mail_category)

// One named field of a structured record.
struct Field {
    Field(const char* name, const QString& value) : name(name), value(value) {}
    Field(const char* name, const char* value) : name(name), value(QString::fromUtf8(value)) {}
    Field(const char* name, qint64 value) : name(name), value(QString::number(value)) {}
    Field(const char* name, int value) : name(name), value(QString::number(value)) {}
    Field(const char* name, quint64 value) : name(name), value(QString::number(value)) {}
    Field(const char* name, bool value) : name(name), value(value ? "true" : "false") {}
    const char* name;
    QString value;
};

using Fields = std::initializer_list<Field>;

// "mail: <message> name=value name2=\"two words\"". Values with spaces, quotes or
// control characters are quoted and escaped so one record stays on one line.
QString format_record(const QString& message, Fields fields);

void debug(const QString& message, Fields fields = {});
void info(const QString& message, Fields fields = {});
void warn(const QString& message, Fields fields = {});

}  // namespace host::log
