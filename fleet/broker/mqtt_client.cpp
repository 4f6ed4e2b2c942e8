#include "mqtt_client.h"

namespace qexconf::fleet {

MqttClient::MqttClient(const MqttSettings& settings, QObject* parent)
    : QObject(parent), m_Settings(settings) {}

MqttClient::~MqttClient() = default;

bool MqttClient::Start(std::string& error) {
    error.clear();
    return true;
}

void MqttClient::Publish(const std::string& /*topic*/, const std::string& /*payload*/, int /*qos*/,
                         bool /*retain*/) {}

void MqttClient::Subscribe(const std::string& /*filter*/, MessageHandler /*onMessage*/) {}

int MqttClient::TakeDroppedCount() {
    return 0;
}

bool MqttClient::Connected() const {
    return false;
}

std::size_t MqttClient::Pending() const {
    return 0;
}

void MqttClient::Stop(std::function<void()> done) {
    if (done) {
        done();
    }
}

}  // namespace qexconf::fleet
