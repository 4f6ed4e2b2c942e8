/*
 * Exercises PublishQueue alone, without a broker or an event loop. Messages are pushed, handed
 * over in order as far as a window allows, and leave when their mid is acknowledged. HandOver
 * stands in for the connection: it follows each message it gets from NextToHandOver with a call to
 * HandedOver that assigns the next mid.
 */
#include "broker/publish_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qexconf::fleet {
namespace {

// The payload is the number itself, so a list of payloads shows the order in the queue.
OutgoingMessage Numbered(int n) {
    return OutgoingMessage{"qexconf/keller-a/reading", std::to_string(n), 1, false};
}

// Hands over what the window allows, under mids 100, 101, …, and returns the payloads.
std::vector<std::string> HandOver(PublishQueue& queue, std::size_t window, int& nextMid) {
    std::vector<std::string> payloads;
    while (OutgoingMessage* message = queue.NextToHandOver(window)) {
        payloads.push_back(message->payload);
        // The counter belongs to the caller and runs on, so no mid is used twice within a test.
        queue.HandedOver(nextMid++);
    }
    return payloads;
}

TEST(PublishQueue, WhenFullTheOldestGoAndAreCountedOnce) {
    PublishQueue queue(3);
    for (int n = 1; n <= 5; ++n) {
        queue.Push(Numbered(n));
    }
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(queue.TakeDroppedCount(), 2);
    EXPECT_EQ(queue.TakeDroppedCount(), 0);
    int mid = 100;
    EXPECT_EQ(HandOver(queue, 10, mid), (std::vector<std::string>{"3", "4", "5"}));
}

TEST(PublishQueue, AMessageLeavesOnlyWithItsAcknowledgementAndGoesAgainInOrderAfterALoss) {
    PublishQueue queue(100);
    for (int n = 1; n <= 5; ++n) {
        queue.Push(Numbered(n));
    }
    int mid = 100;
    EXPECT_EQ(HandOver(queue, 3, mid), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(queue.NextToHandOver(3), nullptr);  // the window is full

    EXPECT_TRUE(queue.Acknowledge(101));  // "2", out of order
    EXPECT_FALSE(queue.Acknowledge(101));
    EXPECT_FALSE(queue.Acknowledge(555));  // not ours (the status message)
    EXPECT_EQ(queue.Size(), 4u);
    // With "2" gone, "1" and "3" are still in flight, so a window of 3 has room for just one more.
    EXPECT_EQ(HandOver(queue, 3, mid), (std::vector<std::string>{"4"}));

    queue.ConnectionLost();
    queue.Push(Numbered(6));
    EXPECT_EQ(queue.InFlight(), 0u);
    EXPECT_FALSE(queue.Acknowledge(100));  // a mid of the lost connection means nothing now
    // "1" and "3" were handed over before but never acknowledged, so they go again, ahead of the
    // newer ones.
    EXPECT_EQ(HandOver(queue, 10, mid), (std::vector<std::string>{"1", "3", "4", "5", "6"}));
}

TEST(PublishQueue, DroppingAMessageInFlightKeepsTheOthersAcknowledgeable) {
    PublishQueue queue(2);
    queue.Push(Numbered(1));
    queue.Push(Numbered(2));
    int mid = 100;
    EXPECT_EQ(HandOver(queue, 2, mid), (std::vector<std::string>{"1", "2"}));
    queue.Push(Numbered(3));  // drops "1", which was in flight
    EXPECT_EQ(queue.TakeDroppedCount(), 1);
    // "2" is left in flight and keeps mid 101, although the message ahead of it is gone.
    EXPECT_EQ(queue.InFlight(), 1u);
    EXPECT_FALSE(queue.Acknowledge(100));
    EXPECT_TRUE(queue.Acknowledge(101));
    EXPECT_EQ(HandOver(queue, 2, mid), (std::vector<std::string>{"3"}));
}

}  // namespace
}  // namespace qexconf::fleet
