/*
 * Gives the broker tests two ways to wait, a broker in a child process and a listening client.
 * RunEventsFor keeps Qt's event loop turning, which a client in the test's own thread needs to
 * make progress; WaitFor only sleeps and polls, for conditions that another thread or process
 * brings about. A Broker keeps its port across Kill and a second Start, so clients find it again.
 * A Subscriber collects messages on libmosquitto's thread and hands out copies under a mutex.
 */
#pragma once

// A real Mosquitto broker started by the test on the loopback and a free port, and a real
// subscriber (libmosquitto on its own thread, as any other listener of the broker would
// be), for the tests of the broker connection.

#include <mosquitto.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qexconf::fleet::rig {

// Returns nothing, whether the condition was met or the time ran out, so callers have to check it
// again. Without a condition the full time passes. With 0 ms the loop is never entered and no
// event is processed.
inline void RunEventsFor(int ms, const std::function<bool()>& done = {}) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Waits without running the event loop, so that the client under test stands still.
inline bool WaitFor(int ms, const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so it is evaluated at least once, and one that
    // comes true during the last sleep still counts.
    while (!done()) {
        if (timer.elapsed() >= ms) {
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

// Port 0 lets the system choose. The server closes on return, which lets the broker bind the same
// number afterwards.
inline int FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

inline QString MosquittoProgram() {
    const QStringList sbin = {"/usr/sbin", "/usr/local/sbin", "/sbin"};
    QString program = QStandardPaths::findExecutable("mosquitto");
    // The sbin folders are often missing from an ordinary user's PATH, so they are tried second.
    // An empty result means that neither search found the program.
    return program.isEmpty() ? QStandardPaths::findExecutable("mosquitto", sbin) : program;
}

class Broker {
public:
    explicit Broker(int port) : m_nPort(port) {
        // Started as root, Mosquitto goes on as the user mosquitto, which must still read
        // the files of the test here.
        QFile::setPermissions(m_Folder.path(), QFile::permissions(m_Folder.path()) |
                                                   QFile::ReadOther | QFile::ExeOther);
    }
    ~Broker() { Kill(); }

    int Port() const { return m_nPort; }

    // Without a configuration Mosquitto 2 listens on the loopback only.
    bool Start(const std::string& configuration = {}) {
        QStringList arguments = {"-p", QString::number(m_nPort)};
        if (!configuration.empty()) {
            const QString path = m_Folder.filePath("mosquitto.conf");
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("listener " + QByteArray::number(m_nPort) + " 127.0.0.1\n" +
                       QByteArray::fromStdString(configuration));
            file.close();
            // Replaces the -p argument; the port now comes from the listener line in the file.
            arguments = {"-c", path};
        }
        m_Process.setStandardOutputFile(QProcess::nullDevice());
        m_Process.setStandardErrorFile(QProcess::nullDevice());
        m_Process.start(MosquittoProgram(), arguments);
        if (!m_Process.waitForStarted(3000)) {
            return false;
        }
        // A started process does not listen at once, so this polls until the port accepts a
        // connection.
        return WaitFor(3000, [this]() { return Accepts(); });
    }
    // On Unix this is SIGKILL, so the broker has no chance to say goodbye to its clients, and a
    // frozen process ends too. Calling it again is harmless, which matters because the destructor
    // calls it after a test may have done so.
    void Kill() {
        if (m_Process.state() != QProcess::NotRunning) {
            m_Process.kill();
            m_Process.waitForFinished(3000);
        }
    }
    // The broker stops answering but keeps its connections open.
    void Freeze() { ::kill(static_cast<pid_t>(m_Process.processId()), SIGSTOP); }
    std::string Folder() const { return m_Folder.path().toStdString(); }
    // A file of the test for the broker to read.
    static void LetRead(const std::string& path) {
        const QString name = QString::fromStdString(path);
        QFile::setPermissions(name, QFile::permissions(name) | QFile::ReadOther);
    }

private:
    // Proves only that the port takes a TCP connection; no MQTT is spoken, and the probe closes on
    // return.
    bool Accepts() const {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_nPort));
        return probe.waitForConnected(200);
    }

    int m_nPort;
    QTemporaryDir m_Folder;
    QProcess m_Process;
};

struct Received {
    std::string topic;
    std::string payload;
    // Set when the broker delivers a stored message to a new subscription, and clear when it
    // passes one on live.
    bool retained = false;
};

// Subscribes (QoS 1) on every connect and reconnects within a second.
class Subscriber {
public:
    Subscriber(int port, std::string filter) : m_strFilter(std::move(filter)) {
        mosquitto_lib_init();
        // The session is clean, so the broker forgets the subscription with the connection. That
        // is why it is made in the connect callback and not once here.
        m_pSession = mosquitto_new(nullptr, true, this);
        // libmosquitto takes plain function pointers, so the lambdas capture nothing and get the
        // object back through the pointer given to mosquitto_new. They are set before the loop
        // thread starts.
        mosquitto_connect_callback_set(m_pSession, [](mosquitto* session, void* self, int rc) {
            if (rc == 0) {
                auto& subscriber = *static_cast<Subscriber*>(self);
                mosquitto_subscribe(session, nullptr, subscriber.m_strFilter.c_str(), 1);
            }
        });
        mosquitto_subscribe_callback_set(m_pSession,
                                         [](mosquitto*, void* self, int, int, const int*) {
                                             // Counts the broker's acknowledgements, one per
                                             // connection made, so a reconnect raises it from 1 to
                                             // 2.
                                             ++static_cast<Subscriber*>(self)->m_nSubscribed;
                                         });
        mosquitto_message_callback_set(
            m_pSession, [](mosquitto*, void* self, const mosquitto_message* message) {
                auto& subscriber = *static_cast<Subscriber*>(self);
                // Runs on libmosquitto's thread while the test reads the list. Topic and payload
                // are copied because the library frees the message after the callback, and the
                // payload needs its length as it has no terminating zero.
                const std::lock_guard lock(subscriber.m_Mutex);
                subscriber.m_Messages.push_back(
                    {message->topic,
                     std::string(static_cast<const char*>(message->payload),
                                 static_cast<std::size_t>(message->payloadlen)),
                     message->retain});
            });
        mosquitto_reconnect_delay_set(m_pSession, 1, 1, false);
        mosquitto_connect_async(m_pSession, "127.0.0.1", port, 10);
        mosquitto_loop_start(m_pSession);
    }
    ~Subscriber() {
        // The order matters: disconnect, then end the loop thread, and only then free the session,
        // which that thread and its callbacks use.
        mosquitto_disconnect(m_pSession);
        mosquitto_loop_stop(m_pSession, true);
        mosquitto_destroy(m_pSession);
    }

    int Subscriptions() const { return m_nSubscribed; }
    bool WaitSubscribed(int count = 1) {
        return WaitFor(5000, [&]() { return m_nSubscribed >= count; });
    }
    std::vector<Received> Messages() const {
        const std::lock_guard lock(m_Mutex);
        return m_Messages;
    }
    std::vector<std::string> Payloads() const {
        std::vector<std::string> payloads;
        // Goes through Messages for the copy and must not hold the lock itself, since the mutex is
        // not recursive.
        for (const Received& message : Messages()) {
            payloads.push_back(message.payload);
        }
        return payloads;
    }
    void Publish(const std::string& topic, const std::string& payload) {
        mosquitto_publish(m_pSession, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, false);
    }

private:
    std::string m_strFilter;
    mosquitto* m_pSession = nullptr;
    std::atomic<int> m_nSubscribed{0};
    mutable std::mutex m_Mutex;
    std::vector<Received> m_Messages;
};

}  // namespace qexconf::fleet::rig
