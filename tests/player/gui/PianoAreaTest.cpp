// The piano display in a real window (Xvfb), read back from an image of the window: heads on the
// staff in the side's colour, key marks, sharp signs, ledger lines, the text line, note-offs and
// clearing, and that a burst of reports costs a few paints rather than one per note.
//
// The area is 720 x 240 pixels: white keys 20 pixels wide, staff unit 10 pixels, so note 36 lies
// at y = 180, middle C at y = 110, and the keyboard covers y = 200..239.
#include "player/gui/PianoArea.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "foundation/Thread.h"
#include "paneo/MessageQueue.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"
#include "bridge/PostedPlayerEvents.h"
#include "tests/paneo/Support.h"

namespace {

using player::NoteSide;
using player::gui::PianoArea;
using player::gui::PortMessage;

constexpr int kWhite = 0xFFFFFF, kBlack = 0x000000, kBlue = 0x0000FF, kLightBlue = 0x7F7FFF;

uint32_t noteOn(int channel, int note, int velocity) { return 0x90u | channel | note << 8 | velocity << 16; }
uint32_t noteOff(int channel, int note) { return 0x80u | channel | note << 8 | 64 << 16; }

struct CountingPiano : PianoArea {
    int repaints = 0;
    paneo::ProcessStatus handleRepaint() override {
        ++repaints;
        return PianoArea::handleRepaint();
    }
};

// A player window as the recorder is one: posted note reports go to its piano.
class PianoWindow : public paneo::PopupWindow, public player::gui::PlayerView {
public:
    CountingPiano* piano = nullptr;
    std::atomic<size_t> reports{0};

    paneo::ProcessStatus handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        if (player::gui::dispatchPlayerMessage(message, wParam, lParam, *this)) return paneo::psProcessed;
        return paneo::PopupWindow::handleMessage(message, wParam, lParam);
    }
    void songEnded(uint64_t) override {}
    void changeCaption(player::CaptionChange) override {}
    void showNote(uint32_t message, size_t port, NoteSide side) override {
        ++reports;
        piano->showNote(message, port, side);
    }
    void showPosition(const tix::STRING&, uint32_t) override {}
};

class PianoAreaTest : public ::testing::Test {
protected:
    PianoWindow window;
    CountingPiano* piano = nullptr;

    void SetUp() override {
        NEED_DISPLAY();
        paneo::initWindowThread();
        paneo::setUiScale(1.0);
        window.move(0, 0, 720, 240);
        ASSERT_TRUE(window.create(nullptr));
        piano = new CountingPiano();
        piano->move(0, 0, 720, 240);
        ASSERT_TRUE(piano->create(&window));
        window.piano = piano;
        window.show();
        ASSERT_TRUE(paneotest::pumpUntil([this] { return piano->repaints > 0; }));
    }
    void TearDown() override {
        if (window.isCreated() && !window.isDestroyed()) window.destroyWindow();
    }
    // The window as it looks now (drawn from the display's state).
    paneotest::Snapshot shot() {
        paneotest::pump(5);
        return paneotest::Snapshot(window.handle());
    }
    // Dark or blue pixels in a rectangle of the text line.
    static int inkIn(const paneotest::Snapshot& s, int left, int right, int colour) {
        int count = 0;
        for (int y = 2; y < 20; ++y)
            for (int x = left; x < right; ++x) count += s.pixel(x, y) == colour;
        return count;
    }
};

// Head centre, key-mark centre and their colours for single notes (x of a white key: its left
// edge + 3 + 5; of a black key: left edge + 1 + 5).
TEST_F(PianoAreaTest, ANoteShowsItsHeadKeyMarkAndSharpInTheSideColourUntilItsNoteOff) {
    struct Case {
        int note;
        NoteSide side;
        int headX, headY;
        int headColour;
        int dotX, dotY;
        int dotColour;
        bool sharp;
    };
    const Case cases[] = {
        {60, NoteSide::input, 288, 110, kBlue, 288, 234, kBlue, false},        // middle C, on its ledger line
        {72, NoteSide::output, 428, 75, kBlack, 428, 234, kBlack, false},      // C5, in the treble staff
        {61, NoteSide::input, 298, 110, kBlue, 298, 224, kLightBlue, true},      // C#4 at C's height
        {66, NoteSide::output, 358, 95, kBlack, 358, 224, kWhite, true},       // F#4 on a black key
        {45, NoteSide::output, 108, 155, kBlack, 108, 234, kBlack, false},     // A2, in the bass staff
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const int keyColour = c.sharp ? kBlack : kWhite;
        const int headLeft = c.headX - 5;
        {
            const auto s = shot();
            ASSERT_EQ(s.pixel(c.headX, c.headY), kWhite);
            ASSERT_EQ(s.pixel(c.dotX, c.dotY), keyColour);
        }
        piano->showNote(noteOn(0, c.note, 100), 0, c.side);
        {
            const auto s = shot();
            EXPECT_EQ(s.pixel(c.headX, c.headY), c.headColour);
            EXPECT_EQ(s.pixel(c.dotX, c.dotY), c.dotColour);
            // The sharp's two strokes left of the head, a unit above and below its centre.
            const int stroke = c.sharp ? c.headColour : kWhite;
            EXPECT_EQ(s.pixel(headLeft - 9, c.headY - 8), stroke);
            EXPECT_EQ(s.pixel(headLeft - 5, c.headY + 8), stroke);
        }
        piano->showNote(noteOff(0, c.note), 0, c.side);
        {
            const auto s = shot();
            EXPECT_EQ(s.pixel(c.headX, c.headY), kWhite);
            EXPECT_EQ(s.pixel(c.dotX, c.dotY), keyColour);
            EXPECT_EQ(s.pixel(headLeft - 9, c.headY - 8), kWhite);
        }
    }
    // A note-on with velocity 0 releases like a note-off.
    piano->showNote(noteOn(0, 60, 100), 0, NoteSide::input);
    piano->showNote(noteOn(0, 60, 0), 0, NoteSide::input);
    EXPECT_TRUE(piano->heldNotes(NoteSide::input).empty());
    EXPECT_EQ(shot().pixel(288, 110), kWhite);
}

TEST_F(PianoAreaTest, LedgerLinesReachFromTheStaffToNotesAboveAndBelowIt) {
    // y of the staff: top line 60, bottom line 160; ledger lines every 10 pixels beyond them,
    // drawn one pixel left of the head (at headLeft - 1).
    struct Case {
        int note;
        int headLeft;
        std::vector<int> ledgers;  // y with a ledger line
        std::vector<int> none;     // y without one
    };
    const Case cases[] = {
        {84, 563, {50, 40}, {30}},   // C6: two lines above
        {81, 523, {50}, {40}},       // A5: on the first line above
        {79, 503, {}, {50}},         // G5: sits on the staff, none
        {60, 283, {110}, {}},        // middle C: its own line
        {61, 293, {110}, {}},        // C#4 too
        {38, 23, {170}, {180}},      // D2: under the first line below
        {36, 3, {170, 180}, {190}},  // C2: two lines below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        piano->showNote(noteOn(3, c.note, 90), 1, NoteSide::output);
        const auto s = shot();
        for (int y : c.ledgers) EXPECT_EQ(s.pixel(c.headLeft - 1, y), kBlack) << "y " << y;
        for (int y : c.none) EXPECT_EQ(s.pixel(c.headLeft - 1, y), kWhite) << "y " << y;
        piano->showNote(noteOff(3, c.note), 1, NoteSide::output);
        const auto after = shot();
        for (int y : c.ledgers) EXPECT_EQ(after.pixel(c.headLeft - 1, y), kWhite) << "y " << y;
    }
}

TEST_F(PianoAreaTest, InputMiddleCIsBlueAndAPlayedChordBlackWithTheLatestNoteOfEachSideNamed) {
    piano->showNote(noteOn(0, 60, 100), 0, NoteSide::input);
    for (int note : {72, 76, 79}) piano->showNote(noteOn(1, note, 80), 2, NoteSide::output);
    const auto s = shot();
    EXPECT_EQ(s.pixel(288, 110), kBlue);
    EXPECT_EQ(s.pixel(428, 75), kBlack);
    EXPECT_EQ(s.pixel(468, 65), kBlack);
    EXPECT_EQ(s.pixel(508, 55), kBlack);
    // The text line: the player's note on the left in black, the input's on the right in blue.
    EXPECT_GT(inkIn(s, 2, 358, kBlack), 20);
    EXPECT_EQ(inkIn(s, 2, 358, kBlue), 0);
    EXPECT_GT(inkIn(s, 362, 718, kBlue), 20);
    EXPECT_EQ(inkIn(s, 362, 718, kBlack), 0);
    ASSERT_EQ(piano->heldNotes(NoteSide::input).size(), 1u);
    EXPECT_EQ(piano->heldNotes(NoteSide::input).back().text.str(), "0/01: C3(060) 100   ");
    EXPECT_EQ(piano->heldNotes(NoteSide::output).back().text.str(), "2/02: G4(079) 080   ");

    // Releasing the chord's last note names the note still held before it.
    piano->showNote(noteOff(1, 79), 2, NoteSide::output);
    EXPECT_EQ(piano->heldNotes(NoteSide::output).back().text.str(), "2/02: E4(076) 080   ");
    EXPECT_EQ(shot().pixel(508, 55), kWhite);
    piano->showNote(noteOff(0, 60), 0, NoteSide::input);
    EXPECT_EQ(inkIn(shot(), 362, 718, kBlue), 0);

    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        piano->showNote(noteOn(0, 60, 100), 0, NoteSide::input);
        piano->showNote(noteOn(1, 79, 80), 2, NoteSide::output);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < end) paneo::dispatchPending(50);
    }
}

TEST_F(PianoAreaTest, NotesAreHeldPerPortChannelAndSideAndOtherMessagesIgnored) {
    piano->showNote(noteOn(0, 64, 100), 1, NoteSide::output);
    piano->showNote(noteOn(1, 64, 100), 1, NoteSide::output);   // the same note on another channel
    piano->showNote(noteOn(0, 64, 100), 2, NoteSide::output);   // and on another port
    piano->showNote(noteOn(0, 64, 70), 1, NoteSide::output);    // struck again: still one entry, now the latest
    piano->showNote(noteOn(0, 64, 100), 1, NoteSide::input);    // the input side keeps its own
    piano->showNote(0x7F40B0, 1, NoteSide::output);             // a controller
    piano->showNote(0x7F00E0, 1, NoteSide::output);             // pitch bend
    piano->showNote(0x64C890, 1, NoteSide::output);             // note byte 200: not MIDI
    const auto& output = piano->heldNotes(NoteSide::output);
    ASSERT_EQ(output.size(), 3u);
    EXPECT_EQ(output.back().velocity, 70);
    EXPECT_EQ(output.back().port, 1u);
    EXPECT_EQ(output.back().channel, 0);

    piano->showNote(noteOff(1, 64), 1, NoteSide::output);  // only channel 2's entry goes
    ASSERT_EQ(output.size(), 2u);
    EXPECT_EQ(output[0].port, 2u);
    EXPECT_EQ(output[1].channel, 0);
    EXPECT_EQ(shot().pixel(328, 97), kBlue);  // E4's head (on the staff's bottom line) drawn over the played one
    piano->showNote(noteOff(0, 64), 1, NoteSide::input);
    EXPECT_EQ(shot().pixel(328, 97), kBlack);
    EXPECT_EQ(piano->heldNotes(NoteSide::input).size(), 0u);
}

TEST_F(PianoAreaTest, ClearingForgetsEveryNoteAndReturnsNoteOffsForThePlayedOnes) {
    piano->showNote(noteOn(0, 60, 100), 0, NoteSide::input);
    piano->showNote(noteOn(9, 72, 100), 3, NoteSide::output);
    piano->showNote(noteOn(0, 76, 100), 1, NoteSide::output);
    piano->showNote(noteOn(0, 79, 100), 1, NoteSide::output);
    piano->showNote(noteOff(0, 79), 1, NoteSide::output);
    const std::vector<PortMessage> offs = piano->clear();
    const std::vector<PortMessage> expected = {
        {3, 0x004899}, {3, 0x004889},  // channel 10, note 72: note-on velocity 0, note-off
        {1, 0x004C90}, {1, 0x004C80},
    };
    EXPECT_EQ(offs, expected);
    EXPECT_TRUE(piano->heldNotes(NoteSide::input).empty());
    EXPECT_TRUE(piano->heldNotes(NoteSide::output).empty());
    const auto s = shot();
    EXPECT_EQ(s.pixel(288, 110), kWhite);
    EXPECT_EQ(s.pixel(428, 75), kWhite);
    EXPECT_EQ(s.pixel(288, 234), kWhite);
    EXPECT_EQ(inkIn(s, 2, 718, kBlack) + inkIn(s, 2, 718, kBlue), 0);
    EXPECT_TRUE(piano->clear().empty());
}

// Reports a burst of notes the way a player thread does, posted to the window; each report waits
// until the window has handled the one before, so every report reaches the window in a round of
// its own (a display that paints per report would paint each time).
class Burst : public tix::Thread {
public:
    Burst(player::PlayerEvents& events, const std::atomic<size_t>& handled, int count)
        : events_(events), handled_(handled), count_(count) {}
    void ExecuteThread() override {
        for (int i = 0; i < count_; ++i) {
            const int note = 36 + (i / 2) % 61;
            events_.noteReported(i % 2 ? noteOff(0, note) : noteOn(0, note, 100), 0, NoteSide::output);
            while (handled_.load() <= size_t(i)) std::this_thread::yield();
        }
        events_.noteReported(noteOn(0, 60, 100), 0, NoteSide::output);
    }

private:
    player::PlayerEvents& events_;
    const std::atomic<size_t>& handled_;
    int count_;
};

TEST_F(PianoAreaTest, ABurstOfReportsIsDrawnInAFewFramesNotOncePerNote) {
    player::gui::PostedPlayerEvents events(window, window);
    paneotest::pump();
    const int before = piano->repaints;
    tix::Ref<Burst> burst(new Burst(events, window.reports, 1000));
    burst->StartThread();
    ASSERT_TRUE(paneotest::pumpUntil([this] { return window.reports == 1001; }, 100000));
    burst->WaitForThread();
    // The frame after the last report shows the final state.
    ASSERT_TRUE(paneotest::pumpUntil([&] { return piano->repaints > before; }));
    paneotest::pump();
    const int paints = piano->repaints - before;
    EXPECT_LT(paints, 200) << "one paint per frame, not per note";
    ASSERT_EQ(piano->heldNotes(NoteSide::output).size(), 1u);
    EXPECT_EQ(paneotest::Snapshot(window.handle()).pixel(288, 110), kBlack);

    // Reports straight on the window thread between two frames: one paint.
    const int direct = piano->repaints;
    for (int i = 0; i < 1000; ++i) piano->showNote(noteOn(0, 36 + i % 61, 100), 0, NoteSide::input);
    ASSERT_TRUE(paneotest::pumpUntil([&] { return piano->repaints > direct; }));
    paneotest::pump();
    EXPECT_LE(piano->repaints - direct, 2);
    EXPECT_EQ(piano->heldNotes(NoteSide::input).size(), 61u);
}

}  // namespace
