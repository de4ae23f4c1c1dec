#include "foundation/MessageRanges.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Every boundary of the table lands in the range it belongs to, and nothing lies past the last one.
TEST(MessageRanges, EachNumberBelongsToOneRange) {
    struct Case {
        uint32_t message;
        const tix::MessageRange* range;
    };
    const uint32_t inputs = tix::kMaxMidiInputPorts;
    const Case cases[] = {
        {0, &tix::kFrameworkMessages},
        {1023, &tix::kFrameworkMessages},
        {1024, &tix::kMidiInputMessages},              // short message of input 0
        {1024 + inputs - 1, &tix::kMidiInputMessages},  // short message of the last input
        {1024 + 2 * inputs - 1, &tix::kMidiInputMessages},  // long message of the last of a full table
        {tix::kSongEndedMessage, &tix::kWorkerNotifications},
        {tix::kLoopPositionMessage, &tix::kWorkerNotifications},
        {tix::kRecorderWindowMessages.first, &tix::kRecorderWindowMessages},
        {tix::kDrumWindowMessages.at(0), &tix::kDrumWindowMessages},
        {tix::kToolWindowMessages.last, &tix::kToolWindowMessages},
        {tix::kToolWindowMessages.last + 1, nullptr},
    };
    for (const Case& c : cases) {
        const tix::MessageRange* found = tix::findMessageRange(c.message);
        EXPECT_EQ(std::string(found ? found->owner : "none"), std::string(c.range ? c.range->owner : "none"))
            << c.message;
    }
    // Neighbouring ranges leave no gap, so a number is never without an owner below the end.
    for (size_t i = 1; i < tix::kMessageRanges.size(); ++i)
        EXPECT_EQ(tix::kMessageRanges[i].first, tix::kMessageRanges[i - 1].last + 1) << tix::kMessageRanges[i].owner;
}

TEST(MessageRanges, TheOverlapCheckRejectsOverlappingOrReversedRanges) {
    using R = tix::MessageRange;
    EXPECT_TRUE(tix::rangesAscendAndAreDisjoint(std::array{R{"a", 0, 9}, R{"b", 10, 19}}));
    EXPECT_FALSE(tix::rangesAscendAndAreDisjoint(std::array{R{"a", 0, 10}, R{"b", 10, 19}}));
    EXPECT_FALSE(tix::rangesAscendAndAreDisjoint(std::array{R{"a", 20, 29}, R{"b", 0, 9}}));
    EXPECT_FALSE(tix::rangesAscendAndAreDisjoint(std::array{R{"a", 9, 0}}));
}

}  // namespace
