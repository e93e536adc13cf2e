#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QTemporaryDir>
#include <memory>

#include "engine/live/live_backend.h"
#include "host/core/result.h"

namespace mail::ctl {

// The IMAP account a command signs in to: its settings, and the backend
// options with any extra authorities and the credentials to use.
struct ImapAccount {
    StoredConfig config;
    LiveBackendOptions live = default_live_options();
    // Holds an access token's vault for as long as the account is used.
    std::unique_ptr<QTemporaryDir> scratch = std::make_unique<QTemporaryDir>();
};

// --email, --imap-host, --imap-port, --user and --ca-file (repeatable).
QList<QCommandLineOption> imap_account_options();

// The account from those options, with the password from MAIL_PASSWORD or an
// access token from MAIL_ACCESS_TOKEN; the error is a usage sentence.
host::Result<ImapAccount> read_imap_account(const QCommandLineParser& parser);

}  // namespace mail::ctl
