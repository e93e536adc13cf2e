#pragma once

#include <QStringList>

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>
#include "accounts/credentials.h"
#include "engine/protocol.h"
#include "store/message.h"

namespace mail::ctl {

// One subcommand: "mailctl <name> ARGS..."; run returns the process exit code.
struct Command {
    const char* name;
    const char* usage;  // argument synopsis shown in the help text
    std::function<int(const QStringList& args)> run;
};

// Every subcommand this build offers, in help order. New subcommands add a
// line here and live in their own file.
std::vector<Command> commands();

int run_decode(const QStringList& files);
int run_fetch(const QStringList& args);
int run_actions(const QStringList& args);
int run_send(const QStringList& args);
int run_verify(const QStringList& args);
int run_search(const QStringList& args);
int run_discover(const QStringList& args);
int run_folders(const QStringList& args);
int run_sync(const QStringList& args);

using Json = nlohmann::ordered_json;
// One engine event as the JSON object mailctl prints for it.
Json event_json(const EngineEvent& event);
// One JSON object on one line of standard output, flushed.
void print(const Json& value);
// Credentials for an access token held in this process only (never saved).
CredentialEnvironment token_environment(const QString& email, const QString& token,
                                        const QString& scratch);

// A decoded message as "mailctl decode" prints it.
nlohmann::ordered_json decoded_message_json(const MailMessage& message);

}  // namespace mail::ctl
