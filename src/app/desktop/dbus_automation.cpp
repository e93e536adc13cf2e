/*
 * Lets other programs list and run the app's actions over the session bus. Each remote call first
 * passes the rate limit, then its checks on size and form, and only then reaches MailApp; the
 * answer goes back as JSON text, a refusal as a D-Bus error. Invoke and Semantic act as an outside
 * origin and need a loaded document. An Invoke that answers pending hands out an id, which the
 * caller later gives to TakeOutcome. start_automation ties the object's life to the app and
 * registers it from the event loop.
 */
#include "app/desktop/dbus_automation.h"

#include <QDBusConnectionInterface>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/mail_app.h"
#include "host/core/log.h"

namespace mail {

namespace {

using Json = nlohmann::ordered_json;

// Writes one line. The replace handler substitutes invalid UTF-8, where the library's default
// would throw in the middle of a bus call.
QString dump(const Json& value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json outcome_json(const InvocationOutcome& outcome, const InvocationId& invocation) {
    Json out{{"outcome", host::actions::outcome_word(outcome.kind)}};
    switch (outcome.kind) {
        case InvocationOutcome::Kind::Completed:
            out["changed"] = outcome.changed;
            break;
        case InvocationOutcome::Kind::Pending:
            // The caller needs this id to collect the result through TakeOutcome.
            out["invocation"] = invocation;
            break;
        case InvocationOutcome::Kind::Declined:
            break;
        case InvocationOutcome::Kind::Failed:
            if (!outcome.code.empty()) out["code"] = outcome.code;
            out["message"] = outcome.message.toStdString();
            break;
    }
    return out;
}

// Matches exactly, case included: "Activate" yields nothing. The refusal text in Semantic repeats
// these words, so a new one belongs in both places.
std::optional<host::SemanticActionKind> semantic_kind(const QString& word) {
    using Kind = host::SemanticActionKind;
    static const std::pair<const char*, Kind> kinds[] = {
        {"activate", Kind::Activate}, {"focus", Kind::Focus},       {"toggle", Kind::Toggle},
        {"expand", Kind::Expand},     {"collapse", Kind::Collapse}, {"set-value", Kind::SetValue},
    };
    for (const auto& [name, kind] : kinds)
        if (word == QLatin1String(name)) return kind;
    return std::nullopt;
}

}  // namespace

DbusAutomation::DbusAutomation(MailApp& app, QDBusConnection connection, int max_calls_per_second)
    : app_(app), connection_(std::move(connection)), max_calls_per_second_(max_calls_per_second) {}

DbusAutomation::~DbusAutomation() {
    if (registered_) connection_.unregisterObject(kAutomationPath);
}

// The object is exported before the name is claimed, so a program that sees the name appear finds
// the object already there.
host::Status export_on_bus(QDBusConnection& connection, const char* path, const char* interface,
                           QObject* object, const QString& what, bool& exported) {
    if (!connection.isConnected())
        return host::Error{"no session bus is available: " + connection.lastError().message()};
    // ExportAllSlots makes the object's public slots callable from the bus, so a public slot added
    // to it becomes part of the remote interface.
    if (!connection.registerObject(path, interface, object, QDBusConnection::ExportAllSlots))
        return host::Error{what + " could not be exported: " + connection.lastError().message()};
    // Set before the name is claimed: if that fails, the object is still exported and the owner's
    // destructor must remove it.
    exported = true;
    if (!connection.registerService(kBusName))
        return host::Error{QString("the bus name %1 is taken by another program: %2")
                               .arg(kBusName, connection.lastError().message())};
    return host::ok_status();
}

host::Status DbusAutomation::register_on_bus() {
    return export_on_bus(connection_, kAutomationPath, kAutomationInterface, this,
                         "the automation object", registered_);
}

// Counts calls in windows of at least one second, shared by all callers. With a limit of 5, the
// sixth call in a window is refused, and refused calls count too. Five calls late in one window
// and five early in the next all pass.
bool DbusAutomation::admit_call() {
    const auto now = std::chrono::steady_clock::now();
    if (now - window_start_ >= std::chrono::seconds(1)) {
        window_start_ = now;
        calls_in_window_ = 0;
    }
    if (++calls_in_window_ <= max_calls_per_second_) return true;
    // An error reply needs a bus call to answer; a direct call from inside the program just gets
    // false.
    if (calledFromDBus())
        sendErrorReply(kBusyError, "Too many automation calls; wait a moment and try again.");
    return false;
}

// Returns an empty string so that callers can write "return refuse(...)". On the bus the error
// reply takes the place of that value.
QString DbusAutomation::refuse(const QString& text) {
    if (calledFromDBus()) sendErrorReply(kRefusedError, text);
    return {};
}

// Sends the refusal itself, so a caller only has to return an empty string.
bool DbusAutomation::document_ready() {
    if (app_.document()) return true;
    refuse("Mail is still starting; try again in a moment.");
    return false;
}

QString DbusAutomation::ListResources() {
    if (!admit_call()) return {};
    Json list = Json::array();
    // The document is passed on as it is, possibly null; Invoke and Semantic dereference it and so
    // ask document_ready first.
    for (const auto& resource : app_.action_resources(app_.document()))
        list.push_back(host::actions::resource_to_json(resource, true));
    return dump(list);
}

QString DbusAutomation::ShowResource(const QString& id) {
    if (!admit_call()) return {};
    if (id.size() > kMaxIdentifierLength) return refuse("The resource identifier is too long.");
    const auto resource = app_.resolve_action_resource(app_.document(), id.toStdString());
    if (!resource) return refuse(QString("No resource is named \"%1\".").arg(id));
    return dump(host::actions::resource_to_json(*resource, true));
}

QString DbusAutomation::Invoke(const QString& resource, const QString& action,
                               const QString& arguments) {
    if (!admit_call()) return {};
    if (resource.size() > kMaxIdentifierLength || action.size() > kMaxIdentifierLength)
        return refuse("The resource or action identifier is too long.");
    // Blank arguments stand for an empty object. The limit below counts UTF-8 bytes, not
    // characters, so an "é" counts as two, and it applies before the parser sees the text.
    const QByteArray text = arguments.trimmed().isEmpty() ? QByteArray("{}") : arguments.toUtf8();
    if (text.size() > kMaxArgumentBytes)
        return refuse(QString("The arguments are larger than %1 bytes.").arg(kMaxArgumentBytes));
    auto parsed = host::actions::parse_payload(std::string_view(text.constData(), text.size()),
                                               kMaxArgumentDepth);
    if (!parsed) return refuse("The arguments are not valid JSON: " + parsed.error());
    if (!parsed.value().is_object())
        return refuse("The arguments must be a JSON object of named values.");
    if (!document_ready()) return {};
    // Numbered only after every check above has passed, so refused calls use up no id.
    const InvocationId invocation = "automation-" + std::to_string(next_invocation_++);
    const InvocationOutcome outcome =
        app_.invoke_resource_action(*app_.document(), invocation, resource.toStdString(),
                                    action.toStdString(), parsed.value(), Origin::Outside);
    app_.wake();
    return dump(outcome_json(outcome, invocation));
}

QString DbusAutomation::Semantic(const QString& target, const QString& kind, const QString& value) {
    if (!admit_call()) return {};
    if (target.size() > kMaxIdentifierLength) return refuse("The target identifier is too long.");
    if (value.size() > kMaxSemanticValueLength)
        return refuse(
            QString("The value is longer than %1 characters.").arg(kMaxSemanticValueLength));
    const auto action_kind = semantic_kind(kind);
    // Quotes at most 32 characters of the unknown word, which keeps the reply short whatever the
    // caller sent.
    if (!action_kind)
        return refuse("Unknown semantic action \"" + kind.left(32) +
                      "\"; use activate, focus, toggle, expand, collapse or set-value.");
    if (!document_ready()) return {};
    const bool handled = app_.perform_semantic_action(
        *app_.document(), target, host::SemanticAction{*action_kind, value}, Origin::Outside);
    app_.wake();
    // An action that was not handled is a normal answer, {"handled":false}, not a D-Bus error.
    return dump(Json{{"handled", handled}});
}

QString DbusAutomation::TakeOutcome(const QString& invocation, bool cancel) {
    if (!admit_call()) return {};
    if (invocation.size() > kMaxIdentifierLength)
        return refuse("The invocation identifier is too long.");
    const InvocationId id = invocation.toStdString();
    const auto outcome = app_.take_invocation_outcome(id, cancel);
    app_.wake();
    // Having no outcome to hand over is also a normal answer: "outcome" is null and the id is
    // repeated.
    if (!outcome) return dump(Json{{"outcome", nullptr}, {"invocation", id}});
    return dump(outcome_json(*outcome, id));
}

void start_automation(MailApp& app) {
    auto automation = std::make_shared<DbusAutomation>(app);
    app.keep_alive(automation);
    DbusAutomation* raw = automation.get();
    // The zero delay puts registration off until the event loop runs. With the object as the
    // timer's context, the call is dropped if the object is gone by then. A failure is only
    // logged, and the app runs on without automation.
    QTimer::singleShot(0, raw, [raw] {
        if (auto status = raw->register_on_bus(); !status)
            host::log::warn("automation is not available", {{"error", status.error()}});
        else
            host::log::info("automation offered on the session bus", {{"name", kBusName}});
    });
}

}  // namespace mail
