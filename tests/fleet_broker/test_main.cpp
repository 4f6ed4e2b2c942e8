#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "broker/mqtt_client.h"

namespace {

// Run by the last-will test as a process of its own, to be killed: connects, says so on
// standard output, and stays until it is killed.
int StayConnected(int port, const std::string& prefix) {
    qexconf::fleet::MqttSettings settings;
    settings.port = port;
    settings.prefix = prefix;
    settings.clientId = "stay-connected";
    qexconf::fleet::MqttClient client(settings);
    QObject::connect(&client, &qexconf::fleet::MqttClient::ConnectedChanged, [](bool connected) {
        std::printf("%s\n", connected ? "connected" : "disconnected");
        std::fflush(stdout);
    });
    std::string error;
    if (!client.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--stay-connected") {
        return StayConnected(std::stoi(argv[2]), argv[3]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
