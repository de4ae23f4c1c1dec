#include "bridge/MessageRanges.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Every boundary of the table lands in the range it belongs to, and nothing lies past the last one.
TEST(MessageRanges, EachNumberBelongsToOneRange) {
    struct Case {
        uint32_t message;
        const bridge::MessageRange* range;
    };
    const uint32_t inputs = bridge::kMaxMidiInputPorts;
    const Case cases[] = {
        {0, &bridge::kFrameworkMessages},
        {1023, &bridge::kFrameworkMessages},
        {1024, &bridge::kMidiInputMessages},              // short message of input 0
        {1024 + inputs - 1, &bridge::kMidiInputMessages},  // short message of the last input
        {1024 + 2 * inputs - 1, &bridge::kMidiInputMessages},  // long message of the last of a full table
        {bridge::kSongEndedMessage, &bridge::kWorkerNotifications},
        {bridge::kLoopPositionMessage, &bridge::kWorkerNotifications},
        {bridge::kRecorderWindowMessages.first, &bridge::kRecorderWindowMessages},
        {bridge::kDrumWindowMessages.at(0), &bridge::kDrumWindowMessages},
        {bridge::kToolWindowMessages.last, &bridge::kToolWindowMessages},
        {bridge::kToolWindowMessages.last + 1, nullptr},
    };
    for (const Case& c : cases) {
        const bridge::MessageRange* found = bridge::findMessageRange(c.message);
        EXPECT_EQ(std::string(found ? found->owner : "none"), std::string(c.range ? c.range->owner : "none"))
            << c.message;
    }
    // Neighbouring ranges leave no gap, so a number is never without an owner below the end.
    for (size_t i = 1; i < bridge::kMessageRanges.size(); ++i)
        EXPECT_EQ(bridge::kMessageRanges[i].first, bridge::kMessageRanges[i - 1].last + 1) << bridge::kMessageRanges[i].owner;
}

TEST(MessageRanges, TheOverlapCheckRejectsOverlappingOrReversedRanges) {
    using R = bridge::MessageRange;
    EXPECT_TRUE(bridge::rangesAscendAndAreDisjoint(std::array{R{"a", 0, 9}, R{"b", 10, 19}}));
    EXPECT_FALSE(bridge::rangesAscendAndAreDisjoint(std::array{R{"a", 0, 10}, R{"b", 10, 19}}));
    EXPECT_FALSE(bridge::rangesAscendAndAreDisjoint(std::array{R{"a", 20, 29}, R{"b", 0, 9}}));
    EXPECT_FALSE(bridge::rangesAscendAndAreDisjoint(std::array{R{"a", 9, 0}}));
}

}  // namespace
