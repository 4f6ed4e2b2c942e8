/*
 * Runs one libmosquitto session from Qt timers and socket notifiers, going round from waiting
 * through host lookup and connecting to connected until it is stopped. Start creates the session
 * and arms the reconnect timer; LookUpHost and Connect follow from the event loop. A notifier or
 * the tick calls into the library, whose callbacks set flags and fill m_Received, and AfterLoop
 * then turns these into state changes, deliveries and further publishes. Outgoing messages pass
 * from Publish through the queue and HandOver to the library. SessionLost destroys the session,
 * puts unacknowledged messages back in line and arms the next attempt.
 */
#include "mqtt_client.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <unistd.h>

#include <QHostAddress>
#include <QHostInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace qexconf::fleet {
namespace {

// The library sends its pings and notices a silent broker inside mosquitto_loop_misc, so this
// interval is kept only while the tick timer runs.
constexpr int kKeepAliveSeconds = 30;
constexpr int kTickMs = 1000;
// A connection attempt the network leaves unanswered (no refusal, no CONNACK) is given up
// after this and tried again with the next back-off step.
constexpr int kConnectWaitMs = 10000;
constexpr int kMaxBackoffSeconds = 30;
constexpr int kStopWaitMs = 2000;
// As many as the library sends before it waits for acknowledgements. Any more would wait in
// the library's own queue, which is lost with the session: the order of a resend after a
// reconnect must be decided here.
constexpr std::size_t kInFlightWindow = 20;
constexpr int kPacketsPerCall = 100;
constexpr std::size_t kMaxPasswordBytes = 4096;

// mosquitto_lib_init has to come before the first session; call_once keeps it to a single call
// however many clients the process creates.
void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, []() { mosquitto_lib_init(); });
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// The first line of the file, without its line end. The text of a failure names the file
// and the reason, never what the file holds.
bool ReadFirstLine(const std::string& path, std::string& line, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "Passwortdatei " + path + " nicht lesbar: " + ErrnoText(errno);
        return false;
    }
    std::array<char, kMaxPasswordBytes> buffer{};
    // A single read, so at most 4096 bytes are looked at. An empty file gives an empty line and
    // still counts as success.
    const ssize_t size = ::read(fd, buffer.data(), buffer.size());
    // Saved before close, which may overwrite errno.
    const int readError = errno;
    ::close(fd);
    if (size < 0) {
        error = "Passwortdatei " + path + " nicht lesbar: " + ErrnoText(readError);
        return false;
    }
    const std::string_view text(buffer.data(), static_cast<std::size_t>(size));
    // Without a line feed, find gives npos and substr keeps the whole text. "abc\r\nrest" becomes
    // "abc\r" here and "abc" once the carriage return is cut.
    std::string_view first = text.substr(0, text.find('\n'));
    if (first.ends_with('\r')) {
        first.remove_suffix(1);
    }
    line.assign(first);
    return true;
}

bool Readable(const std::string& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

// The errno value in error counts only for MOSQ_ERR_ERRNO; for the other codes it is ignored,
// which is why LookUpHost can pass 0.
std::string LostText(int rc, int error) {
    switch (rc) {
        case MOSQ_ERR_ERRNO:
            return error == ECONNREFUSED ? "Verbindung abgelehnt" : ErrnoText(error);
        case MOSQ_ERR_KEEPALIVE:
            return "keine Antwort mehr (Keepalive)";
        case MOSQ_ERR_TLS:
            return "TLS-Fehler (CA-Datei, Zertifikat oder Rechnername)";
        case MOSQ_ERR_EAI:
            return "Rechner nicht gefunden";
        default:
            return "Verbindung verloren";
    }
}

}  // namespace

// The library's callbacks only note what happened; AfterLoop acts on it once the call
// into the library has returned.
struct MqttClient::Callbacks {
    static MqttClient& Of(void* self) { return *static_cast<MqttClient*>(self); }

    // A refusal arrives as a non-zero CONNACK code. Its text is stored as the reason, and
    // OnDisconnect fills only an empty reason, so the broker's own answer is what gets reported.
    static void OnConnect(mosquitto* /*session*/, void* self, int rc) {
        MqttClient& client = Of(self);
        if (rc == 0) {
            client.m_bSessionStarted = true;
            return;
        }
        client.m_strLostReason =
            std::string("Anmeldung abgelehnt: ") + mosquitto_connack_string(rc);
        client.m_bSessionLost = true;
    }

    static void OnDisconnect(mosquitto* /*session*/, void* self, int rc) {
        MqttClient& client = Of(self);
        // Taken before the string work below, which could change errno.
        const int error = errno;
        if (client.m_strLostReason.empty()) {
            client.m_strLostReason = LostText(rc, error);
        }
        client.m_bSessionLost = true;
    }

    // Sorts an acknowledgement three ways: the "offline" of Stop, a queued message already
    // recorded under its id, or an id the queue does not know.
    static void OnPublish(mosquitto* /*session*/, void* self, int mid) {
        MqttClient& client = Of(self);
        if (mid == client.m_nOfflineMid) {
            client.m_bOfflineAcknowledged = true;
        } else if (!client.m_Queue.Acknowledge(mid)) {
            // For a QoS 0 message the callback can run inside mosquitto_publish, before HandOver
            // has recorded the id. It is kept here for HandOver to compare; an unmatched id from
            // elsewhere, such as that of "online", does no harm because HandOver zeroes the field
            // before each publish.
            client.m_nAckedDuringPublish = mid;
        }
    }

    static void OnMessage(mosquitto* /*session*/, void* self, const mosquitto_message* message) {
        const char* payload = static_cast<const char*>(message->payload);
        const auto size = static_cast<std::size_t>(std::max(message->payloadlen, 0));
        // Topic and payload are copied because the library frees the message once the callback
        // returns. An empty message may carry a null payload and becomes an empty string.
        Of(self).m_Received.emplace_back(message->topic,
                                         payload ? std::string(payload, size) : std::string());
    }

    static void Install(mosquitto* session) {
        mosquitto_connect_callback_set(session, &OnConnect);
        mosquitto_disconnect_callback_set(session, &OnDisconnect);
        mosquitto_publish_callback_set(session, &OnPublish);
        mosquitto_message_callback_set(session, &OnMessage);
    }
};

// Only wires up the timers; the network is untouched until Start. A queue setting below 1 becomes
// 1, since a negative int would turn into a huge size_t.
MqttClient::MqttClient(const MqttSettings& settings, QObject* parent)
    : QObject(parent),
      m_Settings(settings),
      m_Queue(static_cast<std::size_t>(std::max(settings.queue, 1))) {
    m_TickTimer.setInterval(kTickMs);
    connect(&m_TickTimer, &QTimer::timeout, this, &MqttClient::OnTick);
    m_ReconnectTimer.setSingleShot(true);
    connect(&m_ReconnectTimer, &QTimer::timeout, this, &MqttClient::LookUpHost);
    m_StopTimer.setSingleShot(true);
    connect(&m_StopTimer, &QTimer::timeout, this, &MqttClient::FinishStop);
}

// Publishes nothing and emits no signal; a caller who wants "offline" sent in order has to go
// through Stop and wait for its callback.
MqttClient::~MqttClient() {
    if (m_nLookupId >= 0) {
        QHostInfo::abortHostLookup(m_nLookupId);
    }
    DestroySession();
}

// Once the client has left Idle, a further call changes nothing and returns true. After a failure
// the state is still Idle, so the call can be repeated.
bool MqttClient::Start(std::string& error) {
    error.clear();
    if (m_State != State::Idle) {
        return true;
    }
    if (!m_Settings.passwordFile.empty() &&
        !ReadFirstLine(m_Settings.passwordFile, m_strPassword, error)) {
        return false;
    }
    if (!m_Settings.cafile.empty() && !Readable(m_Settings.cafile)) {
        error = "CA-Datei " + m_Settings.cafile + " nicht lesbar: " + ErrnoText(errno);
        return false;
    }
    // Settings the library refuses make Start itself fail here; when Connect rebuilds the session
    // later, the same refusal is reported through Failed.
    if (!CreateSession(error)) {
        error = BrokerText(error).toStdString();
        return false;
    }
    m_State = State::Waiting;
    // A zero timeout runs LookUpHost from the event loop, after Start has returned.
    m_ReconnectTimer.start(0);
    return true;
}

bool MqttClient::CreateSession(std::string& error) {
    InitLibraryOnce();
    // With a null id and a clean session the library makes up an id of its own.
    const char* clientId = m_Settings.clientId.empty() ? nullptr : m_Settings.clientId.c_str();
    // A clean session: what has not reached the broker waits in this process, not in a
    // session the broker may or may not have kept.
    m_pSession = mosquitto_new(clientId, true, this);
    if (m_pSession == nullptr) {
        error = ErrnoText(errno);
        return false;
    }
    const std::string statusTopic = m_Settings.prefix + "/status";
    // The will travels in the CONNECT packet, so it must be set before connecting. 7 is the length
    // of "offline" without its terminating zero.
    int rc = mosquitto_will_set(m_pSession, statusTopic.c_str(), 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && (!m_Settings.username.empty() || !m_strPassword.empty())) {
        // Whether a password is sent depends on the file being configured, not on its content: a
        // user without a password file goes out with a null password.
        rc = mosquitto_username_pw_set(
            m_pSession, m_Settings.username.empty() ? nullptr : m_Settings.username.c_str(),
            m_Settings.passwordFile.empty() ? nullptr : m_strPassword.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && !m_Settings.cafile.empty()) {
        rc = mosquitto_tls_set(m_pSession, m_Settings.cafile.c_str(), nullptr, nullptr, nullptr,
                               nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        // Leaves m_pSession null, so no half-configured session can be picked up by a later
        // Connect.
        DestroySession();
        return false;
    }
    Callbacks::Install(m_pSession);
    return true;
}

// Brings everything tied to one session back to its starting values; also works when there is no
// session. Queue, subscriptions, state and back-off are left to the caller.
void MqttClient::DestroySession() {
    m_TickTimer.stop();
    for (QSocketNotifier* watch : {m_pReadWatch, m_pWriteWatch}) {
        if (watch != nullptr) {
            // Disabled before mosquitto_destroy closes the socket, so that neither notifier goes
            // on watching a closed descriptor until deleteLater takes effect.
            watch->setEnabled(false);
            watch->deleteLater();
        }
    }
    m_pReadWatch = nullptr;
    m_pWriteWatch = nullptr;
    if (m_pSession != nullptr) {
        mosquitto_destroy(m_pSession);
        m_pSession = nullptr;
    }
    m_bSessionStarted = false;
    m_bSessionLost = false;
    m_strLostReason.clear();
    m_Received.clear();
    // The library's message ids start at 1, so -1 matches no acknowledgement.
    m_nOfflineMid = -1;
}

void MqttClient::LookUpHost() {
    m_State = State::LookingUp;
    const QString host = QString::fromStdString(m_Settings.host);
    // True only for a literal IP address, which needs no lookup; a name such as "localhost" goes
    // the long way.
    if (QHostAddress().setAddress(host)) {
        Connect(m_Settings.host);
        return;
    }
    // The library would look the name up inside its connect call and hold the event loop
    // meanwhile; Qt looks it up beside the loop.
    m_nLookupId = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
        m_nLookupId = -1;
        if (m_State != State::LookingUp) {
            return;
        }
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            m_strLostReason = LostText(MOSQ_ERR_EAI, 0);
            SessionLost();
            return;
        }
        // TLS checks the broker's certificate against the name, so the library gets the
        // name and looks it up again (answered from the resolver's cache by then).
        Connect(m_Settings.cafile.empty() ? info.addresses().front().toString().toStdString()
                                          : m_Settings.host);
    });
}

void MqttClient::Connect(const std::string& address) {
    std::string error;
    // The first attempt uses the session Start created. Each later one finds null, because
    // SessionLost destroyed the old session, and builds a new one.
    if (m_pSession == nullptr && !CreateSession(error)) {
        m_strLostReason = error;
        SessionLost();
        return;
    }
    m_State = State::Connecting;
    m_ConnectClock.start();
    const int rc =
        mosquitto_connect_async(m_pSession, address.c_str(), m_Settings.port, kKeepAliveSeconds);
    // Read before anything else can change errno; LostText needs it when rc is MOSQ_ERR_ERRNO.
    const int connectError = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        m_strLostReason = LostText(rc, connectError);
        SessionLost();
        return;
    }
    WatchSocket();
    m_TickTimer.start();
    UpdateWriteWatch();
}

// Needs the socket that a successful mosquitto_connect_async has just opened; the notifiers belong
// to that socket and are replaced with each session.
void MqttClient::WatchSocket() {
    const int fd = mosquitto_socket(m_pSession);
    m_pReadWatch = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_pReadWatch, &QSocketNotifier::activated, this, [this]() {
        if (m_pSession != nullptr && mosquitto_loop_read(m_pSession, kPacketsPerCall) != 0) {
            m_bSessionLost = true;
        }
        AfterLoop();
    });
    m_pWriteWatch = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_pWriteWatch, &QSocketNotifier::activated, this, [this]() {
        if (m_pSession != nullptr && mosquitto_loop_write(m_pSession, kPacketsPerCall) != 0) {
            m_bSessionLost = true;
        }
        AfterLoop();
    });
}

// A socket is writable nearly all the time, so an enabled write notifier with nothing to send
// would fire without pause. Call this after whatever may have queued bytes in the library.
void MqttClient::UpdateWriteWatch() {
    if (m_pWriteWatch != nullptr) {
        m_pWriteWatch->setEnabled(m_pSession != nullptr && mosquitto_want_write(m_pSession));
    }
}

void MqttClient::OnTick() {
    if (m_pSession == nullptr) {
        return;
    }
    // Checked once per tick, so an attempt is given up at the first tick after 10 s, not at the
    // exact moment.
    if (m_State == State::Connecting && m_ConnectClock.elapsed() >= kConnectWaitMs) {
        m_strLostReason = "keine Verbindung (Rechner nicht erreichbar)";
        m_bSessionLost = true;
    } else if (mosquitto_loop_misc(m_pSession) != MOSQ_ERR_SUCCESS) {
        m_bSessionLost = true;
    }
    AfterLoop();
}

// Every call into the library from a notifier or the tick ends here. Loss comes first, since the
// session may not be used after it; a start comes before delivery and HandOver, because HandOver
// sends only in the Connected state.
void MqttClient::AfterLoop() {
    if (m_bSessionLost) {
        SessionLost();
        return;
    }
    if (std::exchange(m_bSessionStarted, false)) {
        SessionStarted();
    }
    if (m_State == State::Stopping && m_bOfflineAcknowledged) {
        FinishStop();
        return;
    }
    DeliverReceived();
    HandOver();
}

void MqttClient::SessionStarted() {
    m_nBackoffSeconds = 1;
    m_State = State::Connected;
    const std::string statusTopic = m_Settings.prefix + "/status";
    mosquitto_publish(m_pSession, nullptr, statusTopic.c_str(), 6, "online", 1, true);
    // The session is clean, so the broker knows none of the earlier subscriptions.
    for (const Subscription& subscription : m_Subscriptions) {
        mosquitto_subscribe(m_pSession, nullptr, subscription.filter.c_str(), 1);
    }
    UpdateWriteWatch();
    // Comes last: a slot that publishes at once finds the state Connected, with "online" and the
    // subscriptions already given to the library.
    SetConnected(true);
}

void MqttClient::SessionLost() {
    // Copied before DestroySession clears m_strLostReason.
    const std::string reason =
        m_strLostReason.empty() ? LostText(MOSQ_ERR_CONN_LOST, 0) : m_strLostReason;
    DestroySession();
    m_Queue.ConnectionLost();
    SetConnected(false);
    // Looked at after the signal, so a slot that calls Stop on hearing of the loss also ends in
    // FinishStop and not in a new attempt.
    if (m_State == State::Stopping) {
        FinishStop();
        return;
    }
    m_State = State::Waiting;
    m_ReconnectTimer.start(m_nBackoffSeconds * 1000);
    // Successive failures wait 1, 2, 4, 8, 16 and then 30 s: 16 * 2 = 32 is cut to 30.
    // SessionStarted sets the step back to 1.
    m_nBackoffSeconds = std::min(m_nBackoffSeconds * 2, kMaxBackoffSeconds);
    emit Failed(BrokerText(reason));
}

void MqttClient::SetConnected(bool connected) {
    if (connected != m_bConnected) {
        m_bConnected = connected;
        emit ConnectedChanged(connected);
    }
}

void MqttClient::Publish(const std::string& topic, const std::string& payload, int qos,
                         bool retain) {
    // Checked before queueing, so a topic with a wildcard never takes a place in the queue.
    if (mosquitto_pub_topic_check(topic.c_str()) != MOSQ_ERR_SUCCESS) {
        emit Failed(BrokerText("ungültiges Thema \"" + topic + "\""));
        return;
    }
    m_Queue.Push(OutgoingMessage{topic, payload, qos, retain});
    HandOver();
}

void MqttClient::HandOver() {
    // Both are tested because SessionLost emits ConnectedChanged with the session gone and the
    // state not yet changed; a slot that publishes then only queues.
    if (m_State != State::Connected || m_pSession == nullptr) {
        return;
    }
    // Ends when the queue has nothing new or 20 messages await acknowledgement. Each pass must
    // either record the message as handed over or discard it, or the loop would get the same one
    // again.
    while (OutgoingMessage* message = m_Queue.NextToHandOver(kInFlightWindow)) {
        int mid = 0;
        m_nAckedDuringPublish = 0;
        const int rc = mosquitto_publish(m_pSession, &mid, message->topic.c_str(),
                                         static_cast<int>(message->payload.size()),
                                         message->payload.data(), message->qos, message->retain);
        if (rc == MOSQ_ERR_SUCCESS ||
            (mid != 0 &&
             (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO))) {
            // Taken by the library; a broken connection shows on the socket and the
            // message goes again after the reconnect.
            m_Queue.HandedOver(mid);
            // A QoS 0 message, say id 5: OnPublish(5) found no match and left 5 here, so the
            // message is removed now that the queue knows the id.
            if (m_nAckedDuringPublish == mid) {
                m_Queue.Acknowledge(mid);
            }
            if (rc != MOSQ_ERR_SUCCESS) {
                break;
            }
            continue;
        }
        // Built before DiscardNext, which destroys the object message points to.
        const std::string refused = message->topic + ": " + mosquitto_strerror(rc);
        m_Queue.DiscardNext();
        emit Failed(BrokerText(refused));
    }
    UpdateWriteWatch();
}

void MqttClient::Subscribe(const std::string& filter, MessageHandler onMessage) {
    m_Subscriptions.push_back(Subscription{filter, std::move(onMessage)});
    if (m_State == State::Connected && m_pSession != nullptr) {
        mosquitto_subscribe(m_pSession, nullptr, filter.c_str(), 1);
        UpdateWriteWatch();
    }
}

void MqttClient::DeliverReceived() {
    // Moved into a local first, since a handler may bring about DestroySession, which clears
    // m_Received.
    const auto received = std::exchange(m_Received, {});
    for (const auto& [topic, payload] : received) {
        // By index: a handler may subscribe to more.
        for (std::size_t i = 0; i < m_Subscriptions.size(); ++i) {
            bool matches = false;
            mosquitto_topic_matches_sub(m_Subscriptions[i].filter.c_str(), topic.c_str(), &matches);
            if (matches) {
                // A copy, because a handler that subscribes can make the vector reallocate while
                // this one is still running.
                const MessageHandler onMessage = m_Subscriptions[i].onMessage;
                onMessage(topic, payload);
            }
        }
    }
}

int MqttClient::TakeDroppedCount() {
    return m_Queue.TakeDroppedCount();
}

bool MqttClient::Connected() const {
    return m_bConnected;
}

std::size_t MqttClient::Pending() const {
    return m_Queue.Size();
}

// May be called in any state and more than once; each non-empty done is called from the event
// loop, never inside Stop.
void MqttClient::Stop(std::function<void()> done) {
    if (m_State == State::Stopped) {
        if (done) {
            QTimer::singleShot(0, std::move(done));
        }
        return;
    }
    if (m_State == State::Stopping) {
        // A second call during the stop chains its callback behind the first, so both run, in the
        // order of the calls.
        m_StopDone = [first = std::move(m_StopDone), then = std::move(done)]() {
            if (first) {
                first();
            }
            if (then) {
                then();
            }
        };
        return;
    }
    m_StopDone = std::move(done);
    m_ReconnectTimer.stop();
    if (m_nLookupId >= 0) {
        QHostInfo::abortHostLookup(m_nLookupId);
        m_nLookupId = -1;
    }
    const bool connected = m_State == State::Connected;
    // From here HandOver sends nothing more; messages still queued stay in the queue.
    m_State = State::Stopping;
    m_StopTimer.start(kStopWaitMs);
    if (!connected) {
        QTimer::singleShot(0, this, &MqttClient::FinishStop);
        return;
    }
    const std::string statusTopic = m_Settings.prefix + "/status";
    m_bOfflineAcknowledged = false;
    // The id stored in m_nOfflineMid lets OnPublish recognise this acknowledgement. Whichever
    // comes first, acknowledgement, lost session or stop timer, leads to FinishStop.
    mosquitto_publish(m_pSession, &m_nOfflineMid, statusTopic.c_str(), 7, "offline", 1, true);
    UpdateWriteWatch();
}

// Reached by several ways, so the state check lets only the first one through.
void MqttClient::FinishStop() {
    if (m_State != State::Stopping) {
        return;
    }
    m_StopTimer.stop();
    if (m_pSession != nullptr && m_bConnected) {
        // A clean disconnect, so that the broker keeps its last will to itself.
        mosquitto_disconnect(m_pSession);
        // Pushes the DISCONNECT out now, because no notifier will run for this session again.
        mosquitto_loop_write(m_pSession, 1);
    }
    DestroySession();
    m_Queue.ConnectionLost();
    m_State = State::Stopped;
    SetConnected(false);
    // Later, from the loop: the caller may end this object's life in it.
    if (std::function<void()> done = std::exchange(m_StopDone, {})) {
        QTimer::singleShot(0, std::move(done));
    }
}

QString MqttClient::BrokerText(const std::string& what) const {
    return QString::fromStdString("MQTT-Broker " + m_Settings.host + ":" +
                                  std::to_string(m_Settings.port) + ": " + what);
}

}  // namespace qexconf::fleet
