#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace qexconf::fleet {

struct OutgoingMessage {
    std::string topic;
    std::string payload;
    int qos = 1;
    bool retain = false;
    int mid = 0;  // the broker connection's message id once handed over, 0 before
};

// The messages on their way to the broker, oldest first. A message stays until the broker
// has acknowledged it; when the connection is lost, every message handed over and not yet
// acknowledged goes again, in its place. Only a few wait for their acknowledgement at a
// time, so that the rest stay here and the order of a resend is ours alone. When the
// bound is reached the oldest message goes, and is counted.
class PublishQueue {
public:
    explicit PublishQueue(std::size_t bound) : m_nBound(bound < 1 ? 1 : bound) {}

    void Push(OutgoingMessage message);
    // The oldest message not yet handed over, while fewer than window are waiting for their
    // acknowledgement; nullptr when there is none or the window is full.
    OutgoingMessage* NextToHandOver(std::size_t window);
    // The message NextToHandOver returned went out under mid.
    void HandedOver(int mid);
    // The message NextToHandOver returned can never go out (refused by the library).
    void DiscardNext();
    // False when no message waits for this mid (one dropped meanwhile, or the status).
    bool Acknowledge(int mid);
    void ConnectionLost();

    std::size_t Size() const { return m_Messages.size(); }
    std::size_t InFlight() const { return m_nHanded; }
    int TakeDroppedCount();

private:
    std::size_t m_nBound;
    // The first m_nHanded messages are handed over: they go in order, and an
    // acknowledgement only ever removes one of them.
    std::deque<OutgoingMessage> m_Messages;
    std::size_t m_nHanded = 0;
    int m_nDropped = 0;
};

}  // namespace qexconf::fleet
