// mailctl actions: drives a running Mail over the session bus. `list` prints
// the resource tree, `show ID` one resource, `invoke ID ACTION [JSON-ARGS]`
// runs an action and `semantic TARGET KIND [VALUE]` acts on a control; `take
// INVOCATION [--cancel]` collects a pending outcome. Output is JSON; a refusal,
// a failed or declined outcome, an unhandled semantic action or a missing Mail
// exits non-zero with a sentence on standard error.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands.h"

namespace mail::ctl {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kService = "net.mailclient.Mail";
constexpr const char* kPath = "/net/mailclient/Mail";
constexpr const char* kInterface = "net.mailclient.Mail.Actions";
// A call waits this long for the window before giving up: long enough for a
// busy window, short enough for a script to notice a hung one.
constexpr int kCallTimeoutMs = 10000;

const char* kUsage =
    "usage: mailctl actions list\n"
    "       mailctl actions show ID\n"
    "       mailctl actions invoke ID ACTION [JSON-ARGS]\n"
    "       mailctl actions semantic TARGET KIND [VALUE]\n"
    "       mailctl actions take INVOCATION [--cancel]\n";

int fail(const QString& text) {
    std::fprintf(stderr, "mailctl actions: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// The answer's JSON text, or a non-zero exit with the reason.
std::optional<QString> call(const QString& method, const QList<QVariant>& arguments, int& status) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        status = fail("no session bus is available (" + bus.lastError().message() + ")");
        return std::nullopt;
    }
    if (!bus.interface()->isServiceRegistered(kService).value()) {
        status = fail("no running Mail was found on the session bus");
        return std::nullopt;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        status = fail(reply.errorName() == "org.freedesktop.DBus.Error.ServiceUnknown"
                          ? QString("no running Mail was found on the session bus")
                          : "Mail refused the call: " + reply.errorMessage());
        return std::nullopt;
    }
    if (reply.arguments().isEmpty()) {
        status = fail("Mail gave no answer");
        return std::nullopt;
    }
    return reply.arguments().front().toString();
}

void print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Prints the outcome; completed and pending succeed, anything else fails.
int report_outcome(const QString& text) {
    print(text);
    const Json outcome = Json::parse(text.toStdString(), nullptr, false);
    if (!outcome.is_object()) return fail("Mail answered with something that is not JSON");
    const Json word = outcome.value("outcome", Json());
    if (word == "completed" || word == "pending") return 0;
    if (word == "failed")
        return fail("the action failed: " +
                    QString::fromStdString(outcome.value("message", std::string("no reason"))));
    if (word == "declined") return fail("Mail declined the action");
    return fail("there is no outcome to collect for that invocation");
}

}  // namespace

int run_actions(const QStringList& args) {
    const QString verb = args.value(0);
    int status = 0;
    if (verb == "list" && args.size() == 1) {
        auto text = call("ListResources", {}, status);
        if (text) print(*text);
        return status;
    }
    if (verb == "show" && args.size() == 2) {
        auto text = call("ShowResource", {args[1]}, status);
        if (text) print(*text);
        return status;
    }
    if (verb == "invoke" && (args.size() == 3 || args.size() == 4)) {
        auto text = call("Invoke", {args[1], args[2], args.value(3, "{}")}, status);
        return text ? report_outcome(*text) : status;
    }
    if (verb == "semantic" && (args.size() == 3 || args.size() == 4)) {
        auto text = call("Semantic", {args[1], args[2], args.value(3)}, status);
        if (!text) return status;
        print(*text);
        const Json answer = Json::parse(text->toStdString(), nullptr, false);
        if (answer.is_object() && answer.value("handled", false)) return 0;
        return fail("the window did not handle " + args[2] + " on " + args[1]);
    }
    if (verb == "take" && (args.size() == 2 || (args.size() == 3 && args[2] == "--cancel"))) {
        auto text = call("TakeOutcome", {args[1], args.size() == 3}, status);
        return text ? report_outcome(*text) : status;
    }
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace mail::ctl
