// `sonolux --play FILE.drum` to a JACK capture client: the real executable as a process, on the
// test script's JACK server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "drums/DrumPattern.h"
#include "drums/DrumTestSupport.h"
#include "ports/JackTestClient.h"
#include "support/CommandRunner.h"

using testing_cli::runSonolux;
using testing_jack::JackTestClient;

namespace {

class DrumPlayCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own JACK client with one MIDI input, whose name is later given to the
        // executable as its output port.
        client = JackTestClient::open("sonolux-drumcli-test");
        if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
        client->addMidiInput("capture");
        ASSERT_TRUE(client->activate());
        // The process id in the folder name keeps test processes that run at the same time from
        // sharing a folder.
        dir = "/tmp/sonolux-drumplaycli-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        // The executable's settings go into the temporary folder, its MIDI goes through JACK, and
        // its audio device is a name that matches nothing.
        env = {"XDG_CONFIG_HOME=" + dir, "SONOLUX_MIDI_API=jack", "SONOLUX_AUDIO_DEVICE=sonolux_no_such_device"};
        drums::DrumPattern p;
        drumtest::buildGroove(p);
        groove = dir + "/groove.drum";
        // The saved groove has 2 bars of 4/4 at 120 with 28 hits, so each pass lasts 2 × 4 × 500
        // ms = 4 s.
        ASSERT_TRUE(p.savePattern(groove, drums::PatternFileKind::drum));
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Counts only note-ons with a velocity above zero, because in MIDI a note-on with velocity 0
    // acts as a note-off.
    size_t noteOns(uint8_t status) {
        size_t n = 0;
        for (const auto& a : client->received(0)) n += a.bytes.size() == 3 && a.bytes[0] == status && a.bytes[2] > 0;
        return n;
    }
    std::unique_ptr<JackTestClient> client;
    std::string dir, groove;
    std::vector<std::string> env;
};

// Two passes of 28 hits give 56 note-ons with status 0x99, which is channel 10.
TEST_F(DrumPlayCli, PlaysTheGivenPassesOnChannelTenAndEnds) {
    int attempt = 0;
    const std::string problem = testing_jack::retryOverXruns(*client, 3, [&]() -> std::string {
        ++attempt;
        client->clearReceived();
        const unsigned xrunsBefore = client->xruns();
        const auto started = std::chrono::steady_clock::now();
        auto r = runSonolux(env, {"--play", groove, "--port", client->midiInputName(0), "--passes", "2"});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (r.status != 0) return "exit " + std::to_string(r.status) + ": " + r.err;
        if (seconds < 7.5) return "two passes of 4 s took " + std::to_string(seconds) + " s";
        // Arrivals can trail the process's exit, so the count is polled for up to 2000 ms.
        JackTestClient::waitFor([&] { return noteOns(0x99) >= 56; }, 2000);
        const size_t heard = noteOns(0x99);
        if (heard > 56) return std::to_string(heard) + " hits on channel 10, not 56";
        if (heard == 56) return "";
        const std::string lost = std::to_string(heard) + " hits on channel 10, not 56";
        // The dummy server drops the MIDI of cycles it misses; on the last attempt a few such losses
        // are reported rather than failed.
        if (client->xruns() == xrunsBefore || attempt < 3 || heard < 53) return lost;
        std::printf("note: %s, in %u missed JACK cycles\n", lost.c_str(), client->xruns() - xrunsBefore);
        return "";
    });
    EXPECT_EQ(problem, "");
}

TEST_F(DrumPlayCli, CtrlCStopsWithEveryNoteOff) {
    const std::string problem = testing_jack::retryOverXruns(*client, 3, [&]() -> std::string {
        client->clearReceived();
        auto r = runSonolux(env, {"--play", groove, "--port", client->midiInputName(0)},
                            "timeout -s INT --preserve-status 1.5");
        if (r.status != 0) return "exit " + std::to_string(r.status) + ": " + r.err;
        // The predicate never holds, so this just waits 300 ms for the last messages.
        JackTestClient::waitFor([&] { return false; }, 300);
        bool allNotesOff = false;
        for (const auto& a : client->received(0))
            allNotesOff = allNotesOff || (a.bytes.size() == 3 && a.bytes[0] == 0xB9 && a.bytes[1] == 123);
        if (!allNotesOff) return "no all-notes-off on channel 10 after Ctrl+C";
        if (noteOns(0x99) == 0) return "nothing was played before Ctrl+C";
        return "";
    });
    EXPECT_EQ(problem, "");
}

TEST_F(DrumPlayCli, AnUnknownPortIsReported) {
    auto r = runSonolux(env, {"--play", groove, "--port", "no such port at all", "--passes", "1"});
    EXPECT_EQ(r.status, 1);
    // The executable must exit with status 1 and name the problem on stderr.
    EXPECT_NE(r.err.find("no output port named"), std::string::npos) << r.err;
}

}  // namespace
