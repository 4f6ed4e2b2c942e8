#include "publish_queue.h"

#include <utility>

namespace qexconf::fleet {

void PublishQueue::Push(OutgoingMessage message) {
    if (m_Messages.size() >= m_nBound) {
        // A dropped message already handed over may still reach the broker; it counts as
        // dropped all the same, since nothing here waits for it any more.
        m_Messages.pop_front();
        if (m_nHanded > 0) {
            --m_nHanded;
        }
        ++m_nDropped;
    }
    message.mid = 0;
    m_Messages.push_back(std::move(message));
}

OutgoingMessage* PublishQueue::NextToHandOver(std::size_t window) {
    if (m_nHanded >= window || m_nHanded >= m_Messages.size()) {
        return nullptr;
    }
    return &m_Messages[m_nHanded];
}

void PublishQueue::HandedOver(int mid) {
    m_Messages[m_nHanded].mid = mid;
    ++m_nHanded;
}

void PublishQueue::DiscardNext() {
    m_Messages.erase(m_Messages.begin() + static_cast<std::ptrdiff_t>(m_nHanded));
}

bool PublishQueue::Acknowledge(int mid) {
    for (std::size_t i = 0; i < m_nHanded; ++i) {
        if (m_Messages[i].mid == mid) {
            m_Messages.erase(m_Messages.begin() + static_cast<std::ptrdiff_t>(i));
            --m_nHanded;
            return true;
        }
    }
    return false;
}

void PublishQueue::ConnectionLost() {
    for (std::size_t i = 0; i < m_nHanded; ++i) {
        m_Messages[i].mid = 0;
    }
    m_nHanded = 0;
}

int PublishQueue::TakeDroppedCount() {
    return std::exchange(m_nDropped, 0);
}

}  // namespace qexconf::fleet
