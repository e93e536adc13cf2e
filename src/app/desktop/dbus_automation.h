#pragma once

// Automation of a running Mail over the user's session bus: the resource tree
// as JSON, one resource by identifier, invoking an action with JSON arguments,
// semantic actions on target identifiers and collecting pending outcomes.
// Callers get exactly the window's admission, bounds and confirmations; every
// argument is untrusted and checked before anything is looked up.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>

#include "host/core/result.h"

namespace mail {

class MailApp;

inline constexpr const char* kBusName = "net.mailclient.Mail";
inline constexpr const char* kAutomationPath = "/net/mailclient/Mail";
inline constexpr const char* kAutomationInterface = "net.mailclient.Mail.Actions";

// Exports `object` at `path` with its slots as `interface`, then asks for Mail's
// bus name; `what` names the object in the error. Asking again for a name this
// connection owns succeeds; another process owning it means another Mail runs,
// and this one stays off the bus. `exported` is set once the object is on the
// bus, so the caller knows to unregister it.
host::Status export_on_bus(QDBusConnection& connection, const char* path, const char* interface,
                           QObject* object, const QString& what, bool& exported);
inline constexpr const char* kRefusedError = "net.mailclient.Mail.Error.Refused";
inline constexpr const char* kBusyError = "net.mailclient.Mail.Error.Busy";

// Bounds of what an outside caller may send. Arguments carry at most a
// calendar invitation (256 KiB of iCalendar) with room for the other fields;
// identifiers and semantic values are short texts.
inline constexpr qsizetype kMaxArgumentBytes = 512 * 1024;
inline constexpr qsizetype kMaxIdentifierLength = 512;
inline constexpr qsizetype kMaxSemanticValueLength = 4096;
// Argument objects are flat; anything nested deeper is not ours.
inline constexpr int kMaxArgumentDepth = 16;
// A script may call quickly, but a flood is refused cheaply instead of
// holding the window's thread.
inline constexpr int kMaxCallsPerSecond = 1000;

class DbusAutomation : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.mailclient.Mail.Actions")

  public:
    explicit DbusAutomation(MailApp& app,
                            QDBusConnection connection = QDBusConnection::sessionBus(),
                            int max_calls_per_second = kMaxCallsPerSecond);
    ~DbusAutomation() override;

    // Exports the object and takes the bus name (a name this process already
    // owns is fine: other objects of Mail live under it too).
    host::Status register_on_bus();

  public slots:
    QString ListResources();
    QString ShowResource(const QString& id);
    QString Invoke(const QString& resource, const QString& action, const QString& arguments);
    QString Semantic(const QString& target, const QString& kind, const QString& value);
    QString TakeOutcome(const QString& invocation, bool cancel);

  private:
    bool admit_call();
    QString refuse(const QString& text);
    bool document_ready();

    MailApp& app_;
    QDBusConnection connection_;
    bool registered_ = false;
    std::uint64_t next_invocation_ = 1;
    std::chrono::steady_clock::time_point window_start_{};
    int calls_in_window_ = 0;
    int max_calls_per_second_;
};

// Starts automation for the window once its event loop runs (a screenshot,
// which never runs one, never appears on the bus).
void start_automation(MailApp& app);

}  // namespace mail
