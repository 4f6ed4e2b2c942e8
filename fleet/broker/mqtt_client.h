#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>

namespace qexconf::fleet {

// Where the readings go and how they get there; [mqtt] of the fleet configuration.
struct MqttSettings {
    std::string host = "127.0.0.1";
    int port = 1883;
    std::string prefix = "qexconf";
    std::string discovery = "homeassistant";
    std::string clientId = "qexconf-fleet";
    std::string username;
    std::string passwordFile;
    std::string cafile;
    int queue = 10000;
};

// The connection to the MQTT broker, driven by the Qt event loop (no thread of its own).
// The broker may come and go: messages published meanwhile wait in a bounded queue and go
// out in order once it is back; a QoS 1 message leaves the queue only when the broker has
// acknowledged it. "<prefix>/status" says "online" while connected and "offline" as the
// broker's last will, both retained.
class MqttClient : public QObject {
    Q_OBJECT
public:
    using MessageHandler =
        std::function<void(const std::string& topic, const std::string& payload)>;

    explicit MqttClient(const MqttSettings& settings, QObject* parent = nullptr);
    ~MqttClient() override;

    // Reads the password file and starts connecting without waiting for the broker;
    // false with the reason in error when the connection cannot even be tried.
    bool Start(std::string& error);
    // Kept in order until the broker acknowledged it (QoS 1) or it was handed to the
    // network (QoS 0); when the queue is full the oldest message goes and is counted.
    void Publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    // Subscribed again on every connect.
    void Subscribe(const std::string& filter, MessageHandler onMessage);
    // Messages dropped from the full queue since the last call.
    int TakeDroppedCount();
    bool Connected() const;
    // Queued and not yet acknowledged.
    std::size_t Pending() const;
    // Publishes "offline" retained and disconnects; done is called within 2 s in any case.
    void Stop(std::function<void()> done);

signals:
    void ConnectedChanged(bool connected);
    void Failed(QString reason);

private:
    MqttSettings m_Settings;
};

}  // namespace qexconf::fleet
