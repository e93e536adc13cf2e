// Mail offers several objects under one bus name (automation, second-instance
// hand-off); taking the name again from the same process must succeed.
#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "app/desktop/dbus_automation.h"
#include "app/mail_app.h"

using namespace mail;

TEST(DbusRegistrationTest, TakingTheBusNameAgainFromTheSameProcessSucceeds) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    // Another part of Mail took the name first.
    ASSERT_TRUE(bus.registerService(kBusName)) << bus.lastError().message().toStdString();

    auto state = std::make_shared<MailState>(std::vector<AccountRecord>{}, 0, host::ImageStore());
    MailApp app(state, std::nullopt, StateLocation::nowhere());
    {
        DbusAutomation automation(app, bus);
        const host::Status registered = automation.register_on_bus();
        EXPECT_TRUE(registered) << registered.error().toStdString();
        EXPECT_TRUE(bus.objectRegisteredAt(kAutomationPath));
    }
    // Dropping the automation takes its object off the bus, not the name.
    EXPECT_FALSE(bus.objectRegisteredAt(kAutomationPath));
    EXPECT_TRUE(bus.interface()->isServiceRegistered(kBusName).value());
    bus.unregisterService(kBusName);
}
