// mailctl: the client's command-line companion for scripting and diagnosis.
#include <QCoreApplication>
#include <cstdio>

#include "commands.h"

namespace mail::ctl {

// run() matches the name exactly and both help texts print the usage string after it. The usage is
// only text: each handler declares its own options, and several print a synopsis of their own, so
// a new option has to be added in those places by hand.
std::vector<Command> commands() {
    return {
        {"decode", "FILE...", run_decode},
        {"fetch",
         "--email ADDR --imap-host H [--imap-port P] [--user U] [--ca-file F] [--folder ROLE]",
         run_fetch},
        {"folders", "--email ADDR --imap-host H [--imap-port P] [--user U] [--ca-file F]...",
         run_folders},
        {"sync",
         "--email ADDR --imap-host H [--imap-port P] [--user U] [--ca-file F]... "
         "[--folder ROLE|NAME]",
         run_sync},
        {"actions",
         "list | show ID | invoke ID ACTION [JSON-ARGS] | semantic TARGET KIND [VALUE] | take "
         "INVOCATION [--cancel]",
         run_actions},
        {"send",
         "--email ADDR --smtp-host H [--smtp-port P] [--user U] [--ca-file F] --to LIST "
         "[--cc LIST] [--bcc LIST] --subject S --body TEXT [--html FILE] [--attach FILE]...",
         run_send},
        {"verify",
         "--email ADDR --imap-host H [--imap-port P] --smtp-host H [--smtp-port P] [--user U] "
         "[--display-name NAME] [--oauth] [--ca-file F]...",
         run_verify},
        {"search", "QUERY...", run_search},
        {"discover", "ADDRESS [--ca-file F] [--autoconfig-url TEMPLATE]... [--resolver URL]...",
         run_discover},
    };
}

namespace {

// The stream is a parameter because the same text is an answer on standard output and an error
// message on standard error.
void print_usage(std::FILE* to) {
    std::fputs("usage:\n", to);
    for (const Command& command : commands()) {
        std::fprintf(to, "  mailctl %s %s\n", command.name, command.usage);
    }
}

// Asked for, the usage goes to standard output and is no failure; after a
// mistake it goes to standard error with exit code 2.
int usage() {
    print_usage(stderr);
    return 2;
}

bool asks_for_help(const QString& arg) {
    return arg == "--help" || arg == "-h";
}

// Expects the arguments without the program name. The first one selects the command and is
// removed, so a handler sees only its own arguments, and the handler's return value becomes the
// exit code.
int run(QStringList args) {
    if (args.isEmpty()) return usage();
    if (asks_for_help(args.first())) {
        print_usage(stdout);
        return 0;
    }
    const QString name = args.takeFirst();
    for (const Command& command : commands()) {
        if (name != QLatin1String(command.name)) continue;
        // Help is recognised only directly after the command name: "send --help" prints the
        // synopsis here, while in "send --to X --help" the option reaches the handler's own
        // parser.
        if (!args.isEmpty() && asks_for_help(args.first())) {
            std::printf("usage: mailctl %s %s\n", command.name, command.usage);
            return 0;
        }
        return command.run(args);
    }
    std::fprintf(stderr, "mailctl: unknown command \"%s\"\n", name.toLocal8Bit().constData());
    return usage();
}

}  // namespace

}  // namespace mail::ctl

int main(int argc, char** argv) {
    // The application object has to exist before arguments() is called, and it stays alive while
    // the command runs.
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Drops the program name, so that "mailctl" alone reaches run() as an empty list and prints
    // the usage.
    args.removeFirst();
    return mail::ctl::run(args);
}
