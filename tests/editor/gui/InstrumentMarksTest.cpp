// What the instrument window marks for a root, the string it was found on and a choice, and which
// note lies under a point: the fingerings, the root's places and the scales over the whole neck.
#include "editor/gui/InstrumentMarks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "midi/MidiNames.h"
#include "paneoGUI/InstrumentIds.h"
#include "bridge/KeyboardView.h"

namespace {

using namespace editor::gui;
namespace ids = paneoGUI::instrument;

const ChordType& choice(int controlId) {
    const ChordType* type = chordTypeOfControl(controlId);
    EXPECT_NE(type, nullptr) << controlId;
    return type ? *type : chordTypes().back();
}

int noteOf(const FretMark& mark) { return kOpenStrings[mark.string] + mark.fret; }

TEST(ChordTypes, AreTestedInTheirTableOrderWithTheNoteAloneLast) {
    const auto& types = chordTypes();
    ASSERT_EQ(types.size(), 13u);
    EXPECT_EQ(types.front().controlId, ids::kMajorRadio);
    EXPECT_EQ(types[1].controlId, ids::kMajorScaleRadio);
    EXPECT_EQ(types.back().controlId, ids::kNoteOnlyRadio);
    EXPECT_TRUE(types.back().intervals.empty());
    // Every radio button of the form has exactly one choice.
    for (int id : ids::kChoiceRadios) EXPECT_EQ(std::count_if(types.begin(), types.end(), [&](auto& t) { return t.controlId == id; }), 1) << id;
    EXPECT_EQ(choice(ids::kMinorPentatonicRadio).intervals, (std::vector<int>{0, 3, 5, 7, 10}));
    EXPECT_EQ(choice(ids::kAugmentedRadio).intervals, (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(chordTypeOfControl(ids::kChoiceRow), nullptr);
}

TEST(NoteAtPoint, FindsTheFrettedNoteOnAStringAndTheKeyBelowTheNeck) {
    const InstrumentGeometry g = InstrumentGeometry::forClient(1180, 480);
    ASSERT_EQ(g.row, 40);
    ASSERT_EQ(g.fret, 53);
    ASSERT_EQ(g.nut, 8);
    ASSERT_EQ(g.keyboardHeight, 220);
    const player::gui::KeyboardView keyboard(1180, 480, 220);
    struct Case {
        const char* what;
        int x, y;
        PointNote expected;
    };
    const Case cases[] = {
        {"string 1, just right of 20 + 4F: fret 5", 20 + 4 * 53 + 1, 40, {1, 69}},
        {"string 1 at the nut: open", 10, 44, {1, 64}},
        {"string 6, fret 1 begins right of x = 20", 21, 6 * 40 - 19, {6, 41}},
        {"string 5, fret 3", 20 + 2 * 53 + 26, 5 * 40 + 19, {5, 48}},
        {"half a row below string 6 still counts as string 6", 300, 6 * 40 + 19, {6, 46}},
        {"above the top string", 300, 5, {0, kNoNote}},
        {"C3 on the keyboard, low on the key", keyboard.keyLeft(60) + 5, 470, {12, 60}},
        {"C#3 in the keyboard's upper part", keyboard.keyLeft(61) + 5, 300, {8, 61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(noteAtPoint(g, c.x, c.y), c.expected);
    }
    EXPECT_STREQ(midi::noteName(noteAtPoint(g, 20 + 4 * 53 + 1, 40).note), "A3");
    // Twice as tall: the keyboard's top (y = 500) lies above the end of string 6's row (y = 520);
    // the keys win there.
    const InstrumentGeometry tall = InstrumentGeometry::forClient(2360, 960);
    const player::gui::KeyboardView tallKeys(2360, 960, tall.keyboardHeight);
    ASSERT_EQ(tallKeys.top(), 500);
    EXPECT_EQ(noteAtPoint(tall, tallKeys.keyLeft(61) + 3, 505), (PointNote{7, 61}));
    const int fret = (tallKeys.keyLeft(61) + 3 - 20) / tall.fret + 1;
    EXPECT_EQ(noteAtPoint(tall, tallKeys.keyLeft(61) + 3, 499), (PointNote{6, static_cast<uint8_t>(40 + fret)}));
}

TEST(InstrumentMarks, TheNoteAloneShowsTheRootWhereverItCanBePlayed) {
    const InstrumentMarks marks = computeMarks(64, 1, choice(ids::kNoteOnlyRadio));
    EXPECT_EQ(marks.root, 64);
    EXPECT_EQ(marks.frets, (std::vector<FretMark>{{1, 0, true}, {2, 5, false}, {3, 9, false}, {4, 14, false},
                                                  {5, 19, false}}));  // string 6 would need fret 24
    EXPECT_TRUE(marks.otherKeys.empty());
    // Hovered over the keyboard, the root is green on every string.
    const InstrumentMarks fromKeys = computeMarks(60, 12, choice(ids::kMajorRadio));
    EXPECT_EQ(fromKeys.frets, (std::vector<FretMark>{{2, 1, false}, {3, 5, false}, {4, 10, false}, {5, 15, false},
                                                     {6, 20, false}}));
    EXPECT_EQ(fromKeys.otherKeys, (std::vector<uint8_t>{64, 67}));
    EXPECT_EQ(computeMarks(kNoNote, 3, choice(ids::kMajorRadio)).frets.size(), 0u);
}

TEST(InstrumentMarks, ChordsFingerTheTonesOnTheStringsAboveTheRootWithinFourFrets) {
    struct Case {
        const char* what;
        int control;
        uint8_t root;
        int string;
        std::vector<FretMark> expected;
        std::vector<uint8_t> keys;
    };
    const Case cases[] = {
        // C major from the A string: x32010, the C an octave up red.
        {"C major, string 5 fret 3", ids::kMajorRadio, 48, 5,
         {{5, 3, true}, {4, 2, false}, {3, 0, false}, {2, 1, true}, {1, 0, false}}, {52, 55}},
        // A minor from the A string's open note: x02210, the A an octave up red.
        {"A minor, open A", ids::kMinorRadio, 45, 5,
         {{5, 0, true}, {4, 2, false}, {3, 2, true}, {2, 1, false}, {1, 0, false}}, {48, 52}},
        // G7 from the low E: 320001, with the F on string 4 and the D on string 2 as the tones that
        // did not fit the next string, shown on the string they passed.
        {"G7, string 6 fret 3", ids::kDominantSeventhRadio, 43, 6,
         {{6, 3, true}, {5, 2, false}, {4, 0, false}, {4, 3, false}, {3, 0, true}, {2, 0, false}, {2, 3, false},
          {1, 1, false}},
         {47, 50, 53}},
        // From the top string nothing is above it: only the root.
        {"E major, string 1 open", ids::kMajorRadio, 64, 1, {{1, 0, true}}, {68, 71}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InstrumentMarks marks = computeMarks(c.root, c.string, choice(c.control));
        EXPECT_EQ(marks.frets, c.expected);
        EXPECT_EQ(marks.otherKeys, c.keys);
        // Every fretted tone lies within four frets and is one of the chord's pitch classes.
        int lo = 99, hi = 0;
        for (const FretMark& m : marks.frets) {
            if (m.fret > 0) lo = std::min(lo, m.fret), hi = std::max(hi, m.fret);
            const int offset = (noteOf(m) - c.root) % 12;
            const auto& iv = choice(c.control).intervals;
            EXPECT_TRUE(std::find(iv.begin(), iv.end(), offset) != iv.end()) << m.string << "/" << m.fret;
        }
        if (hi > 0) {
            EXPECT_LE(hi - lo, 3);
        }
    }
}

TEST(InstrumentMarks, AScaleLeavesTheRootRedAndShowsEveryOtherScaleToneOnTheWholeNeck) {
    struct Case {
        int control;
        uint8_t root;
        int string;
    };
    for (const Case& c : {Case{ids::kMajorScaleRadio, 48, 5}, Case{ids::kMinorPentatonicRadio, 57, 4},
                          Case{ids::kMajorPentatonicRadio, 43, 6}, Case{ids::kMinorScaleRadio, 69, 1}}) {
        SCOPED_TRACE(testing::Message() << c.control << " from " << int(c.root));
        const ChordType& type = choice(c.control);
        const InstrumentMarks marks = computeMarks(c.root, c.string, type);
        std::set<std::tuple<int, int>> expected, shown;
        for (int s = 1; s <= kStringCount; ++s)
            for (int f = 0; f <= kFretCount; ++f) {
                const int offset = ((kOpenStrings[s] + f - c.root) % 12 + 12) % 12;
                if (std::find(type.intervals.begin(), type.intervals.end(), offset) != type.intervals.end())
                    expected.insert({s, f});
            }
        int red = 0;
        for (const FretMark& m : marks.frets) {
            EXPECT_TRUE(shown.insert({m.string, m.fret}).second) << "twice: " << m.string << "/" << m.fret;
            if (m.red) {
                ++red;
                EXPECT_EQ(m.string, c.string);
                EXPECT_EQ(noteOf(m), c.root);
            }
        }
        EXPECT_EQ(red, 1);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(marks.otherKeys.size(), type.intervals.size() - 1);
    }
}

}  // namespace
