#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "publish_queue.h"

struct mosquitto;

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
    struct Callbacks;
    friend struct Callbacks;
    enum class State { Idle, LookingUp, Connecting, Connected, Waiting, Stopping, Stopped };
    struct Subscription {
        std::string filter;
        MessageHandler onMessage;
    };

    bool CreateSession(std::string& error);
    void DestroySession();
    void LookUpHost();
    void Connect(const std::string& address);
    void AfterLoop();
    void SessionStarted();
    void SessionLost();
    void SetConnected(bool connected);
    void HandOver();
    void DeliverReceived();
    void WatchSocket();
    void UpdateWriteWatch();
    void OnTick();
    void FinishStop();
    QString BrokerText(const std::string& what) const;

    MqttSettings m_Settings;
    std::string m_strPassword;
    mosquitto* m_pSession = nullptr;
    State m_State = State::Idle;
    bool m_bConnected = false;
    // Children of this object, given up with deleteLater: the session may end inside
    // their own activated signal.
    QSocketNotifier* m_pReadWatch = nullptr;
    QSocketNotifier* m_pWriteWatch = nullptr;
    QTimer m_TickTimer;
    QTimer m_ReconnectTimer;
    QTimer m_StopTimer;
    QElapsedTimer m_ConnectClock;
    int m_nBackoffSeconds = 1;
    int m_nLookupId = -1;
    PublishQueue m_Queue;
    std::vector<Subscription> m_Subscriptions;
    // What the library's callbacks reported during one call into it, handled after the
    // call returned, when the library may be called again and the session closed.
    std::vector<std::pair<std::string, std::string>> m_Received;
    bool m_bSessionStarted = false;
    bool m_bSessionLost = false;
    std::string m_strLostReason;
    int m_nAckedDuringPublish = 0;  // a QoS 0 message is done before its publish returns
    int m_nOfflineMid = -1;
    bool m_bOfflineAcknowledged = false;
    std::function<void()> m_StopDone;
};

}  // namespace qexconf::fleet
