/*
 * Tests MIDI filter rules: a rule selects events by input index, channel and a note condition,
 * then may move them to another channel, shift the note and rewrite the velocity from a text such
 * as "50%", "+10", "64" or "auto". applyRule judges one event and returns whether the rule
 * applies, whether the event is dropped, and the changed event. FilterRuleList holds rules in
 * order, runs an event through them and collects one emission per applying rule until a rule with
 * stopFlag applies; it also supports editing and adding a named default set.
 */
#include "player/FilterRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using player::FilterRule;
using player::applyRule;
using player::applyVelocityRule;

namespace {

midi::MidiEvent event(uint8_t status, uint8_t d1, uint8_t d2) {
    midi::MidiEvent e;
    // packMessage puts the status and both data bytes into the event's single message value.
    e.message = midi::packMessage(status, d1, d2);
    return e;
}

FilterRule velocityRule(const char* text) {
    FilterRule rule;
    rule.newVolume = text;
    return rule;
}

TEST(FilterVelocity, RulesOfTheTextTable) {
    struct Case {
        const char* text;
        uint8_t in;
        uint8_t out;
    };
    // Traces: "50%" of 101 is 50.5, rounded to 51; "+10" on 120 stops at 127; "-200" stops at 0; a
    // plain number replaces the velocity; an empty text keeps it; "12.5%" of 80 is 10; "abc" has
    // no leading number and gives 0; leading blanks are skipped and text after the number ignored,
    // so "+5x" adds 5; digits beyond range clamp to 127 or 0.
    const Case cases[] = {
        {"50%", 101, 51},   {"+10", 120, 127}, {"-200", 64, 0},   {"64", 100, 64},   {"", 90, 90},
        {"-10", 15, 5},     {"150%", 100, 127}, {"12.5%", 80, 10}, {"200", 10, 127}, {"abc", 77, 0},
        {" 30", 1, 30},     {"+5x", 20, 25},   {"0%", 127, 0},    {"99999999999999999999999", 3, 127},
        {"-99999999999999999999999", 3, 0},
    };
    for (const Case& c : cases) {
        FilterRule rule = velocityRule(c.text);
        EXPECT_EQ(applyVelocityRule(rule, c.in), c.out) << '"' << c.text << "\" with " << int(c.in);
        // Only an auto rule uses autoFactor; every other text leaves it at 0.
        EXPECT_EQ(rule.autoFactor, 0) << c.text;
    }
}

TEST(FilterVelocity, AutoStartsAtTheFirstVelocityAndOnlyFalls) {
    FilterRule rule = velocityRule("auto");
    // The first velocity sets the factor to 12700 / 50 = 254 percent, so 50 becomes 127 and the
    // text is rewritten as "Auto 254".
    EXPECT_EQ(applyVelocityRule(rule, 50), 127);
    EXPECT_EQ(rule.autoFactor, 254);
    EXPECT_STREQ(rule.newVolume.c_str(), "Auto 254");
    // At 254 percent, 100 would exceed 127, so the factor falls to 12700 / 100 = 127; it is never
    // raised again.
    EXPECT_EQ(applyVelocityRule(rule, 100), 127);
    EXPECT_EQ(rule.autoFactor, 127);
    EXPECT_STREQ(rule.newVolume.c_str(), "Auto 127");
    // 50 at 127 percent is 63.5, rounded to 64.
    EXPECT_EQ(applyVelocityRule(rule, 50), 64);
    EXPECT_EQ(rule.autoFactor, 127);

    // A text that already holds a factor, with the factor reset, starts again from what it sees.
    rule.autoFactor = 0;
    // With autoFactor back at 0 the text "Auto 127" is read as a fresh auto rule and the factor is
    // recomputed from 127 as 100.
    EXPECT_EQ(applyVelocityRule(rule, 127), 127);
    EXPECT_EQ(rule.autoFactor, 100);
    EXPECT_STREQ(rule.newVolume.c_str(), "Auto 100");
    EXPECT_EQ(applyVelocityRule(rule, 63), 63);

    // A factor that is not whole keeps up to 15 significant digits.
    FilterRule third = velocityRule("AUTO");
    EXPECT_EQ(applyVelocityRule(third, 3), 127);
    // 12700 / 3 = 4233.333..., written with 15 significant digits.
    EXPECT_STREQ(third.newVolume.c_str(), "Auto 4233.33333333333");
}

TEST(FilterRuleApply, ConditionsAgainstTheNote) {
    struct Case {
        int32_t condition;
        uint8_t note;
        uint8_t eventNote;
        bool applies;
    };
    // Each condition compares the event's note with rule.note as below, at most, equal, at least
    // or above; notNote never matches a note event.
    const Case cases[] = {
        {player::noteBelow, 60, 59, true},   {player::noteBelow, 60, 60, false},
        {player::noteAtMost, 60, 60, true},  {player::noteAtMost, 60, 61, false},
        {player::noteEqual, 60, 60, true},   {player::noteEqual, 60, 61, false},
        {player::noteAtLeast, 60, 60, true}, {player::noteAtLeast, 60, 59, false},
        {player::noteAbove, 60, 61, true},   {player::noteAbove, 60, 60, false},
        {player::notNote, 60, 60, false},
    };
    for (const Case& c : cases) {
        FilterRule rule;
        rule.condition = c.condition;
        rule.note = c.note;
        // A note-on and a note-off on channel 3 are judged alike.
        for (uint8_t status : {uint8_t(0x90), uint8_t(0x83)}) {
            const auto outcome = applyRule(rule, event(status, c.eventNote, 80), -1);
            EXPECT_EQ(outcome.applies, c.applies) << "condition " << c.condition << " note " << int(c.eventNote);
        }
    }
    // Other messages only with condition notNote, unchanged but for the channel.
    FilterRule other;
    other.condition = player::noteAtLeast;
    // A control change never matches a note condition.
    EXPECT_FALSE(applyRule(other, event(0xB2, 7, 100), -1).applies);
    other.condition = player::notNote;
    other.actionChannel = 5;
    const auto outcome = applyRule(other, event(0xB2, 7, 100), -1);
    ASSERT_TRUE(outcome.applies);
    // notNote applies to the control change; actionChannel 5 replaces the channel nibble 2 of the
    // status and keeps both data bytes.
    EXPECT_EQ(outcome.event.message, midi::packMessage(0xB5, 7, 100));
}

TEST(FilterRuleApply, InputAndChannelSelectTheRule) {
    FilterRule rule;
    rule.inputIndex = 1;
    rule.channel = 0;
    rule.condition = player::noteAtLeast;
    // inputIndex 1 matches only events from input 1, not input 0 or -1, and channel 0 rejects
    // status 0x91.
    EXPECT_TRUE(applyRule(rule, event(0x90, 60, 1), 1).applies);
    EXPECT_FALSE(applyRule(rule, event(0x90, 60, 1), 0).applies);
    EXPECT_FALSE(applyRule(rule, event(0x90, 60, 1), -1).applies);
    EXPECT_FALSE(applyRule(rule, event(0x91, 60, 1), 1).applies);
    rule.inputIndex = player::anyInput;
    rule.channel = player::anyChannel;
    // With anyInput and anyChannel an event on channel 15 from input -1 passes.
    EXPECT_TRUE(applyRule(rule, event(0x9F, 60, 1), -1).applies);
}

TEST(FilterRuleApply, ReChannelTransposeAndVelocity) {
    FilterRule rule;
    rule.actionChannel = 9;
    rule.noteOffset = -12;
    rule.newVolume = "50%";
    auto outcome = applyRule(rule, event(0x93, 72, 101), -1);
    ASSERT_TRUE(outcome.applies);
    EXPECT_FALSE(outcome.dropped);
    // Trace: channel 3 becomes 9, note 72 - 12 = 60, velocity 101 at 50 percent is 50.5, rounded
    // to 51.
    EXPECT_EQ(outcome.event.message, midi::packMessage(0x99, 60, 51));

    // A note-on with velocity 0 is never re-scaled, a note-off with a release velocity is.
    outcome = applyRule(rule, event(0x93, 72, 0), -1);
    EXPECT_EQ(outcome.event.message, midi::packMessage(0x99, 60, 0));
    outcome = applyRule(rule, event(0x83, 72, 64), -1);
    // The note-off's release velocity 64 is halved to 32.
    EXPECT_EQ(outcome.event.message, midi::packMessage(0x89, 60, 32));

    // A system-exclusive event keeps its status 0xF0 and its data.
    FilterRule sysexRule;
    sysexRule.condition = player::notNote;
    sysexRule.actionChannel = 3;
    midi::MidiEvent sysex = event(0xF0, 0, 0);
    outcome = applyRule(sysexRule, sysex, -1);
    ASSERT_TRUE(outcome.applies);
    // Status 0xF0 has no channel nibble, so the channel action leaves the message as it was.
    EXPECT_EQ(outcome.event.message, 0xF0u);
}

TEST(FilterRuleApply, NoteOffsetOutsideTheRangeDropsNoteOnAndNoteOffAlike) {
    struct Case {
        int8_t offset;
        uint8_t note;
        bool dropped;
        uint8_t result;
    };
    // Traces: 115 + 12 = 127 is kept, 116 + 12 = 128 drops; 12 - 12 = 0 is kept, 11 - 12 = -1
    // drops; 127 + 1 = 128 and 127 - 128 = -1 drop, as does 0 - 128.
    const Case cases[] = {
        {12, 115, false, 127}, {12, 116, true, 0}, {-12, 12, false, 0}, {-12, 11, true, 0},
        {127, 1, true, 0},     {-128, 127, true, 0}, {-128, 0, true, 0},  {0, 127, false, 127},
    };
    for (const Case& c : cases) {
        FilterRule rule;
        rule.noteOffset = c.offset;
        for (uint8_t status : {uint8_t(0x90), uint8_t(0x80)}) {
            const auto outcome = applyRule(rule, event(status, c.note, 64), -1);
            // applies stays true for a dropped event, so dropped is what tells the caller to send
            // nothing.
            EXPECT_TRUE(outcome.applies);
            EXPECT_EQ(outcome.dropped, c.dropped) << int(c.offset) << " on " << int(c.note);
            if (!c.dropped) {
                EXPECT_EQ(outcome.event.data1(), c.result);
            }
        }
    }
}

TEST(FilterRuleList, RulesAOrBAndStop) {
    player::FilterRuleList list;
    FilterRule a;
    a.name = "A";
    a.condition = player::noteAtLeast;
    a.note = 60;
    a.outputPort = 1;
    FilterRule b;
    b.name = "B";
    b.condition = player::noteAtLeast;
    b.note = 0;
    b.outputPort = 2;
    b.stopFlag = true;
    FilterRule never;  // after B's stop
    never.outputPort = 3;
    // A matches notes from 60 up, B matches every note and stops, so the third rule is never
    // reached for a note.
    list.assign({a, b, never});

    std::vector<player::RuleEmission> out;
    // apply returns true when any rule applied and appends one emission per applying rule in list
    // order.
    EXPECT_TRUE(list.apply(event(0x90, 64, 100), 0, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].outputPort, 1);
    EXPECT_EQ(out[1].outputPort, 2);
    out.clear();
    EXPECT_TRUE(list.apply(event(0x90, 50, 100), 0, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].outputPort, 2);
    out.clear();
    // None of the three rules applies to a control change, so apply returns false and adds
    // nothing.
    EXPECT_FALSE(list.apply(event(0xB0, 7, 1), 0, out));
    EXPECT_TRUE(out.empty());
}

TEST(FilterRuleList, EditingKeepsOrderAndTextsPrivate) {
    player::FilterRuleList list;
    for (const char* name : {"one", "two", "three"}) {
        FilterRule r;
        r.name = name;
        list.append(r);
    }
    // moveUp at index 0 has nowhere to go and fails; moveUp(2) swaps "three" with "two".
    EXPECT_FALSE(list.moveUp(0));
    EXPECT_TRUE(list.moveUp(2));
    EXPECT_EQ(list.find("three"), 1u);
    EXPECT_TRUE(list.remove(0));
    // An index past the end fails and leaves the list as it was.
    EXPECT_FALSE(list.remove(5));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list.rule(0).name.c_str(), "three");

    tix::STRING text("Auto");
    // update hands the callback the stored rule; afterwards text's refCount stays 1, and a rule
    // copied out with rule() also counts 1, so no string is shared between the caller and the
    // list.
    EXPECT_TRUE(list.update(1, [&](FilterRule& r) { r.newVolume = text; }));
    EXPECT_EQ(text.refCount(), 1);  // the list holds its own copy
    FilterRule copy = list.rule(1);
    EXPECT_STREQ(copy.newVolume.c_str(), "Auto");
    EXPECT_EQ(copy.newVolume.refCount(), 1);
}

TEST(FilterRuleList, DefaultsAreAddedOnceByName) {
    player::FilterRuleList list;
    FilterRule mine;
    mine.name = "Note3";
    mine.outputPort = 4;
    list.append(mine);
    // Only names not yet present are added: the existing "Note3" is skipped, so 31 come in, and a
    // second call adds none.
    EXPECT_EQ(list.addDefaults("Note", "+0", "All inputs"), 31u);
    EXPECT_EQ(list.size(), 32u);
    EXPECT_EQ(list.addDefaults("Note", "+0", "All inputs"), 0u);

    const auto rules = list.rules();
    EXPECT_EQ(rules[0].outputPort, 4);  // the existing rule is kept as it was
    const FilterRule& note1 = rules[1];
    EXPECT_STREQ(note1.name.c_str(), "Note1");
    EXPECT_EQ(note1.condition, player::noteAtLeast);
    EXPECT_EQ(note1.note, 0);
    // The last default is a notNote rule for channel 15 that keeps channel 15, stops further
    // rules, and takes its velocity text and input name from the arguments.
    const FilterRule& control16 = rules.back();
    EXPECT_STREQ(control16.name.c_str(), "Control16");
    EXPECT_EQ(control16.condition, player::notNote);
    EXPECT_EQ(control16.channel, 15);
    EXPECT_EQ(control16.actionChannel, 15);
    EXPECT_TRUE(control16.stopFlag);
    EXPECT_STREQ(control16.newVolume.c_str(), "+0");
    EXPECT_EQ(control16.inputIndex, player::anyInput);
    EXPECT_EQ(control16.outputPort, player::controllerOutput);
    EXPECT_STREQ(control16.outputName.c_str(), "Controller");
    EXPECT_STREQ(control16.inputName.c_str(), "All inputs");
}

TEST(FilterTexts, LeadingNumbersAsTheCLibraryReadsThem) {
    // leadingInteger skips leading blanks, takes a sign and stops at the first non-digit, giving 0
    // when no digit starts the text; leadingDecimal reads a fraction the same way, even one with
    // no digit before the point.
    EXPECT_EQ(player::leadingInteger("  -12abc"), -12);
    EXPECT_EQ(player::leadingInteger("+7"), 7);
    EXPECT_EQ(player::leadingInteger("x1"), 0);
    EXPECT_EQ(player::leadingInteger(""), 0);
    EXPECT_DOUBLE_EQ(player::leadingDecimal("12.5%"), 12.5);
    EXPECT_DOUBLE_EQ(player::leadingDecimal("-.5"), -0.5);
    EXPECT_DOUBLE_EQ(player::leadingDecimal("%"), 0);
}

}  // namespace
