/*
 * Runs MqttClient against a real broker and checks from outside, through a Subscriber, what
 * arrives and in which order. Except in the last-will test, the client lives in the test's own
 * thread and moves only while RunEventsFor turns the event loop. A plain WaitFor therefore lets
 * broker and listener go ahead while the client stands still, and several tests depend on that.
 * The order in which broker, listener and client start decides whether a message is seen live or
 * comes from the broker's store.
 */
#include "broker/mqtt_client.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <fstream>
#include <string>
#include <vector>

#include "broker_rig.h"

namespace qexconf::fleet {
namespace {

using rig::Broker;
using rig::RunEventsFor;
using rig::Subscriber;

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in, and
// that has to be the test itself.
#define SKIP_WITHOUT_MOSQUITTO()                                                     \
    if (rig::MosquittoProgram().isEmpty()) {                                         \
        GTEST_SKIP() << "mosquitto is not installed (scripts/setup.sh installs it)"; \
    }

MqttSettings SettingsFor(int port) {
    MqttSettings settings;
    settings.port = port;
    settings.prefix = "test";
    return settings;
}

// Both ends are included: Numbers(4, 8) gives "4" to "8".
std::vector<std::string> Numbers(int first, int last) {
    std::vector<std::string> numbers;
    for (int n = first; n <= last; ++n) {
        numbers.push_back(std::to_string(n));
    }
    return numbers;
}

// A true result from Start does not mean connected: it also comes when nobody listens on the port.
// The connection is made while events run, so this turns the loop for up to five seconds and then
// asks.
bool StartAndConnect(MqttClient& client) {
    std::string error;
    if (!client.Start(error)) {
        ADD_FAILURE() << error;
        return false;
    }
    RunEventsFor(5000, [&]() { return client.Connected(); });
    return client.Connected();
}

TEST(MqttClient, PublishesAndReceivesThroughTheBrokerAndSaysOnlineRetained) {
    SKIP_WITHOUT_MOSQUITTO();
    Broker broker(rig::FreePort());
    ASSERT_TRUE(broker.Start());
    MqttClient client(SettingsFor(broker.Port()));
    std::vector<std::pair<std::string, std::string>> requests;
    // Subscribed before the connection stands: made on connect.
    client.Subscribe("test/+/+/read", [&](const std::string& topic, const std::string& payload) {
        requests.emplace_back(topic, payload);
    });
    // The listener must be subscribed before the client starts, so that "online" is the first
    // message it sees.
    Subscriber subscriber(broker.Port(), "test/#");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    ASSERT_TRUE(StartAndConnect(client));

    client.Publish("test/keller-a/30000010.ABC.01.04", R"({"id":30000010})", 1, false);
    // Both sides have to be waited for, because the listener may have the message before the
    // client has processed the broker's acknowledgement.
    RunEventsFor(3000,
                 [&]() { return subscriber.Messages().size() >= 2 && client.Pending() == 0; });
    EXPECT_EQ(client.Pending(), 0u);
    subscriber.Publish("test/keller-a/30000010.ABC.01.04/read", "now");
    RunEventsFor(3000, [&]() { return !requests.empty(); });

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, "test/keller-a/30000010.ABC.01.04/read");
    EXPECT_EQ(requests[0].second, "now");
    const std::vector<rig::Received> messages = subscriber.Messages();
    // There may be a third message: the filter test/# also matches the read request that the
    // subscriber itself published.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].topic, "test/status");
    EXPECT_EQ(messages[0].payload, "online");
    EXPECT_EQ(messages[1].topic, "test/keller-a/30000010.ABC.01.04");
    EXPECT_EQ(messages[1].payload, R"({"id":30000010})");

    // A listener that comes later learns the status from the broker.
    Subscriber late(broker.Port(), "test/status");
    ASSERT_TRUE(late.WaitSubscribed());
    RunEventsFor(2000, [&]() { return !late.Messages().empty(); });
    ASSERT_FALSE(late.Messages().empty());
    EXPECT_EQ(late.Messages()[0].payload, "online");
    EXPECT_TRUE(late.Messages()[0].retained);

    bool stopped = false;
    client.Stop([&]() { stopped = true; });
    RunEventsFor(3000, [&]() { return stopped; });
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(client.Connected());
    RunEventsFor(2000, [&]() { return late.Messages().size() >= 2; });
    // The late listener gets "online" from the broker's store and "offline" live when the client
    // stops.
    ASSERT_EQ(late.Payloads(), (std::vector<std::string>{"online", "offline"}));
}

TEST(MqttClient, AKilledClientIsSaidOfflineByTheBrokersLastWill) {
    SKIP_WITHOUT_MOSQUITTO();
    Broker broker(rig::FreePort());
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.Port(), "will/status");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    QProcess client;
    // Starts this same test program again with the arguments that main recognises, so the client
    // is a process that can be killed without ending the test.
    client.start(QCoreApplication::applicationFilePath(),
                 {"--stay-connected", QString::number(broker.Port()), "will"});
    ASSERT_TRUE(client.waitForReadyRead(5000));
    EXPECT_EQ(client.readLine().trimmed(), "connected");
    // "online" has to be in before the kill, as the check at the end compares both messages in
    // order. Sleeping is enough here, since the client and the listener do not depend on this
    // thread's event loop.
    ASSERT_TRUE(rig::WaitFor(3000, [&]() { return !subscriber.Messages().empty(); }));

    client.kill();  // SIGKILL: no word to the broker
    client.waitForFinished(3000);
    // The system closes the dead process's socket, so the broker notices at once and need not wait
    // for the keep-alive to run out.
    rig::WaitFor(3000, [&]() { return subscriber.Messages().size() >= 2; });
    EXPECT_EQ(subscriber.Payloads(), (std::vector<std::string>{"online", "offline"}));
}

TEST(MqttClient, ABrokerRestartInTheMiddleOfAStreamLosesAndRepeatsNothing) {
    SKIP_WITHOUT_MOSQUITTO();
    Broker broker(rig::FreePort());
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(broker.Port(), "test/stream");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    MqttClient client(SettingsFor(broker.Port()));
    int readRequests = 0;
    client.Subscribe("test/read", [&](const std::string&, const std::string&) { ++readRequests; });
    ASSERT_TRUE(StartAndConnect(client));
    bool lost = false;
    // Stays true after the first loss, so that the later reconnect does not hide it.
    QObject::connect(&client, &MqttClient::ConnectedChanged, [&](bool up) { lost = lost || !up; });

    constexpr int kCount = 300;
    // Messages 1 to 100 are published with the broker up, 101 to 200 while it is gone and the rest
    // after its return. Events run only after each tenth message, so publishing also goes on
    // between two turns of the loop.
    for (int n = 1; n <= kCount; ++n) {
        client.Publish("test/stream", std::to_string(n), 1, false);
        RunEventsFor(n % 10 == 0 ? 5 : 0);
        if (n == 100) {
            broker.Kill();
        }
        if (n == 200) {
            // The client stands still meanwhile (no events run): the listener is back
            // before the client can publish anything to the new broker.
            ASSERT_TRUE(broker.Start());
            // The count includes the subscription from before the kill, so 2 means the new one
            // stands. Without it the listener would miss messages, since the broker keeps nothing
            // for its clean session.
            ASSERT_TRUE(subscriber.WaitSubscribed(2));
        }
    }
    RunEventsFor(15000, [&]() { return client.Pending() == 0 && client.Connected(); });
    RunEventsFor(2000, [&]() { return subscriber.Messages().size() >= kCount; });

    EXPECT_TRUE(lost);
    EXPECT_EQ(client.TakeDroppedCount(), 0);
    // One comparison covers loss, repetition and order.
    EXPECT_EQ(subscriber.Payloads(), Numbers(1, kCount));
    // The subscriptions were made again with the connection.
    subscriber.Publish("test/read", "");
    RunEventsFor(3000, [&]() { return readRequests > 0; });
    // Exactly one call also shows that the reconnect did not leave the handler subscribed twice
    // over.
    EXPECT_EQ(readRequests, 1);
}

TEST(MqttClient, WhileTheBrokerIsAwayTheOldestBeyondTheBoundAreDroppedAndCounted) {
    SKIP_WITHOUT_MOSQUITTO();
    const int port = rig::FreePort();
    MqttSettings settings = SettingsFor(port);
    settings.queue = 5;
    MqttClient client(settings);
    QStringList failures;
    QObject::connect(&client, &MqttClient::Failed,
                     [&](const QString& reason) { failures << reason; });
    std::string error;
    ASSERT_TRUE(client.Start(error)) << error;
    RunEventsFor(500, [&]() { return !failures.empty(); });
    ASSERT_FALSE(failures.empty());  // nobody listens on the port yet
    EXPECT_TRUE(failures[0].contains("Verbindung abgelehnt")) << failures[0].toStdString();

    for (int n = 1; n <= 8; ++n) {
        client.Publish("test/stream", std::to_string(n), 1, false);
    }
    // Eight messages against a bound of 5: 1 to 3 are dropped and 4 to 8 stay. Taking the count
    // sets it back, hence the 0 from the second call.
    EXPECT_EQ(client.Pending(), 5u);
    EXPECT_EQ(client.TakeDroppedCount(), 3);
    EXPECT_EQ(client.TakeDroppedCount(), 0);

    Broker broker(port);
    ASSERT_TRUE(broker.Start());
    Subscriber subscriber(port, "test/stream");
    // Runs no Qt events, so the client cannot reconnect and send before the listener is
    // subscribed.
    ASSERT_TRUE(subscriber.WaitSubscribed());
    RunEventsFor(8000, [&]() { return subscriber.Messages().size() >= 5; });
    // Gives a repeated message time to show up, and the client time to process the last
    // acknowledgement.
    RunEventsFor(200);
    EXPECT_EQ(subscriber.Payloads(), Numbers(4, 8));
    EXPECT_EQ(client.Pending(), 0u);
}

TEST(MqttClient, StopIsDoneWithinTwoSecondsWhenTheBrokerIsGoneOrHangs) {
    SKIP_WITHOUT_MOSQUITTO();
    struct Case {
        const char* name;
        bool freeze;  // else killed
    };
    for (const Case& c : {Case{"killed", false}, Case{"hanging", true}}) {
        SCOPED_TRACE(c.name);
        Broker broker(rig::FreePort());
        ASSERT_TRUE(broker.Start());
        MqttClient client(SettingsFor(broker.Port()));
        ASSERT_TRUE(StartAndConnect(client));
        // A killed broker closes the connection, which the client can notice. A frozen one leaves
        // it open and never answers, so only a time limit of the client's own can end the wait.
        c.freeze ? broker.Freeze() : broker.Kill();
        // Leaves a message unacknowledged, so that Stop has something it could wait for.
        client.Publish("test/stream", "1", 1, false);

        bool stopped = false;
        QElapsedTimer clock;
        clock.start();
        client.Stop([&]() { stopped = true; });
        // Waits longer than the limit checked below, so that a slow Stop is still measured.
        RunEventsFor(4000, [&]() { return stopped; });
        EXPECT_TRUE(stopped);
        EXPECT_LE(clock.elapsed(), 2200);
        EXPECT_FALSE(client.Connected());
    }
}

TEST(MqttClient, ThePasswordComesFromTheFirstLineOfItsFileAndNeverIntoAMessage) {
    SKIP_WITHOUT_MOSQUITTO();
    const QString passwd = QStandardPaths::findExecutable("mosquitto_passwd");
    if (passwd.isEmpty()) {
        GTEST_SKIP() << "mosquitto_passwd is not installed (package mosquitto)";
    }
    Broker broker(rig::FreePort());
    const std::string users = broker.Folder() + "/users";
    // -c creates the file and -b takes the password from the command line instead of asking for
    // it. This has to happen before the broker starts with a configuration that names the file.
    ASSERT_EQ(QProcess::execute(passwd,
                                {"-c", "-b", QString::fromStdString(users), "fleet", "Geheim-42"}),
              0);
    Broker::LetRead(users);
    ASSERT_TRUE(broker.Start("allow_anonymous false\npassword_file " + users + "\n"));

    struct Case {
        const char* fileText;
        bool accepted;
    };
    // The first file shows that neither the carriage return nor the second line counts as part of
    // the password. Binary mode below writes the line ends exactly as given.
    for (const Case& c : {Case{"Geheim-42\r\nsecond line\n", true}, Case{"Falsch-17\n", false}}) {
        SCOPED_TRACE(c.fileText);
        const std::string path = broker.Folder() + "/password";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.fileText;
        MqttSettings settings = SettingsFor(broker.Port());
        settings.username = "fleet";
        settings.passwordFile = path;
        MqttClient client(settings);
        QStringList failures;
        QObject::connect(&client, &MqttClient::Failed,
                         [&](const QString& reason) { failures << reason; });
        std::string error;
        ASSERT_TRUE(client.Start(error)) << error;
        // Ends on either outcome, so the rejected case need not use up the whole time.
        RunEventsFor(3000, [&]() { return client.Connected() || !failures.empty(); });
        EXPECT_EQ(client.Connected(), c.accepted);
        EXPECT_EQ(failures.isEmpty(), c.accepted);
        for (const QString& reason : failures) {
            EXPECT_TRUE(reason.contains("Anmeldung abgelehnt")) << reason.toStdString();
            // The wrong password begins with this word, so finding it would mean that the message
            // quotes the password.
            EXPECT_FALSE(reason.contains("Falsch")) << reason.toStdString();
        }
    }
}

TEST(MqttClient, AnUnreadablePasswordFileIsAnErrorBeforeAnyConnection) {
    MqttSettings settings = SettingsFor(rig::FreePort());
    settings.passwordFile = "/nonexistent/qexconf/password";
    MqttClient client(settings);
    std::string error;
    // Start itself has to report this, without any events being run, and the message has to name
    // the file.
    EXPECT_FALSE(client.Start(error));
    EXPECT_NE(error.find("/nonexistent/qexconf/password"), std::string::npos) << error;
    EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace qexconf::fleet
