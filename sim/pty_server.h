#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assembler.h"
#include "bus.h"
#include "link/clock.h"

namespace qexconf::sim {

// Serves a SimBus on a pseudo-terminal: what the application writes to the slave side is
// cut into telegrams and handed to the meters; their answers go back with the bus's wire
// timing. The slave side stays open here as well, so that the application may close and
// reopen its port for every telegram without the pseudo-terminal hanging up.
class PtyServer {
public:
    using LogSink = std::function<void(const std::string&)>;

    PtyServer(SimBus& bus, IClock& clock, LogSink log);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // baud 0: follow the rate the application sets on its side of the pseudo-terminal.
    bool Start(int baud, std::string& error);
    const std::string& SlavePath() const { return m_strSlavePath; }
    // Writes the answer bytes the bus has for the master to the pseudo-terminal.
    void WriteAnswerBytes();
    // Called for every telegram from the pseudo-terminal, before the meters get it.
    void SetTelegramHook(std::function<void()> hook) { m_TelegramHook = std::move(hook); }

private:
    void OnReadable();
    void RestartGapTimer();
    void HandOver(const std::vector<std::uint8_t>& telegram);
    void FollowSlaveBaud();

    SimBus& m_Bus;
    IClock& m_Clock;
    LogSink m_Log;
    bool m_bFollowBaud = false;
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strSlavePath;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    TelegramAssembler m_Assembler{2400};
    IClock::TimerId m_GapTimer = 0;
    IClock::TimerId m_ResumeTimer = 0;
    std::function<void()> m_TelegramHook;
};

}  // namespace qexconf::sim
