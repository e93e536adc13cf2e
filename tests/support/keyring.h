#pragma once

#include <gtest/gtest.h>
#include <QProcess>
#include <QString>

// Keyring tests run against the desktop keyring that the test script starts
// under its own D-Bus session; elsewhere they skip instead of touching a real one.
#define REQUIRE_TEST_KEYRING()                                         \
    do {                                                               \
        if (qgetenv("MAIL_TEST_KEYRING") != "1")                       \
            GTEST_SKIP() << "no test keyring (run through ./test.sh)"; \
    } while (0)

// What `secret-tool` finds in the keyring for the given attributes: proof that a
// secret really reached the Secret Service (or is really gone from it).
inline QString keyring_lookup(const QString& service, const QString& key) {
    QProcess tool;
    tool.start("secret-tool", {"lookup", "server", service, "user", key});
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}
