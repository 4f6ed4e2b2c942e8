/*
 * Sends one SND_NKE through the engine of FakeServices and checks after a virtual second that it
 * was acknowledged and recorded as the single telegram.
 */
#include "fake_services.h"

#include <gtest/gtest.h>

namespace qexconf::page_testing {
namespace {

TEST(FakeServicesTest, EngineReachesTheSimulatedBus) {
    FakeServices services;
    ASSERT_TRUE(services.Bus().engine.SendTelegram(BuildSndNke(1)));
    services.clock.RunFor(1000);
    EXPECT_TRUE(services.Bus().engine.m_AckEvent.IsSet());
    ASSERT_EQ(services.Telegrams().size(), 1u);
    EXPECT_EQ(services.Telegrams()[0], BuildSndNke(1));
}

}  // namespace
}  // namespace qexconf::page_testing
