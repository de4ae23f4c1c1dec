// The program on JACK as a patchbay sees it, with the drum window and the recorder on the native
// backend: one client whose ports are named by their role and connected where the windows say; a
// capture client that starts later shows in the port lists and is played to; it leaves and comes
// back under the same name while a groove plays, and the groove's hits resume with the channel
// set-up sent first; the fixed "midi_out" port wired by hand (jack_connect) carries the recorder's
// play, also after the backend was made again.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "drums/DrumTestSupport.h"
#include "drums/gui/MIDIdrumWindow.h"
#include "paneo/Controls.h"
#include "paneo/MessageQueue.h"
#include "paneoGUI/DrumIds.h"
#include "platform/JackClient.h"
#include "platform/JackMidiBackend.h"
#include "ports/OutputDevice.h"
#include "ports/PortChanges.h"
#include "support/WindowsOnJack.h"

namespace ids = paneoGUI::recorder;
namespace drumIds = paneoGUI::drum;
using drums::gui::MIDIdrumWindow;
using player::gui::MIDIrecorderWindow;
using testsupport::note;
using Bytes = std::vector<uint8_t>;

namespace {

// What a command printed on standard output and standard error, and its exit status.
struct CommandOutput {
    std::string text;
    int status = -1;
};
CommandOutput runCommand(const std::string& command) {
    CommandOutput out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    out.status = ::pclose(pipe);
    return out;
}

// `jack_lsp -c` read back: every port with the ports it is connected to.
std::map<std::string, std::vector<std::string>> parseConnections(const std::string& text) {
    std::map<std::string, std::vector<std::string>> ports;
    std::string current;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        if (line[0] == ' ' || line[0] == '\t') {
            ports[current].push_back(line.substr(line.find_first_not_of(" \t")));
        } else {
            current = line;
            ports[current];
        }
    }
    return ports;
}

std::set<std::string> clientsOf(const std::map<std::string, std::vector<std::string>>& ports) {
    std::set<std::string> clients;
    for (const auto& [port, connections] : ports) clients.insert(port.substr(0, port.find(':')));
    return clients;
}

bool connected(const std::map<std::string, std::vector<std::string>>& ports, const std::string& a,
               const std::string& b) {
    auto it = ports.find(a);
    if (it == ports.end()) return false;
    for (const std::string& c : it->second)
        if (c == b) return true;
    return false;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class JackCitizenTest : public testsupport::RecorderOnJack {
protected:
    void SetUp() override {
        testsupport::JackSetup setup;
        setup.client = "sonolux-citizen-test";
        setup.captures = {"capture-0", "capture-1"};
        setup.backend = testsupport::Backend::native;
        setUpJack(setup);
        if (!ready()) return;
        loadGui();
        ports::followPortChanges(*backend);
        drums::DrumPattern groove;
        drumtest::buildGroove(groove);
        groovePath = (std::filesystem::temp_directory_path() /
                      ("sonolux-citizen-" + std::to_string(::getpid()) + "-groove.drum"))
                         .string();
        ASSERT_TRUE(groove.savePattern(groovePath, drums::PatternFileKind::drum));
    }
    void TearDown() override {
        closeDrum();
        closeRecorder();
        if (!groovePath.empty()) std::filesystem::remove(groovePath);
        RecorderOnJack::TearDown();
        late.reset();
    }

    void openDrum(size_t port) {
        drum = new MIDIdrumWindow;
        drum->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(drum->open(nullptr, groovePath));
        paneotest::pump();
        choose(drum, drumIds::kPortCombo, int(port));
    }
    void closeDrum() {
        if (drum && paneo::CallbackWindow::isRegistered(drum)) {
            drum->pattern().modified = false;
            drum->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(drum); });
        }
        drum = nullptr;
    }
    // The drum window's port list, as it shows now.
    std::vector<std::string> drumPortList() {
        std::vector<std::string> items;
        if (auto* c = dynamic_cast<paneo::ComboBox*>(drum->control(drumIds::kPortCombo)))
            for (int i = 0; i < c->count(); ++i) items.push_back(c->itemText(i).str());
        return items;
    }
    // A song of notes on port's track.
    void fillSong(size_t port) {
        recorder->song.clear();
        for (uint32_t i = 0; i < 10; ++i) {
            recorder->song.addEvent(note(i * 100, 0x90, uint8_t(60 + i), 90, uint16_t(port)));
            recorder->song.addEvent(note(i * 100 + 50, 0x80, uint8_t(60 + i), 0, uint16_t(port)));
        }
    }
    static std::string ownClient() { return platform::JackClient::shared()->name(); }

    std::string groovePath;
    MIDIdrumWindow* drum = nullptr;
    std::unique_ptr<testing_jack::JackTestClient> late;
};

TEST_F(JackCitizenTest, OneClientWithPortsNamedByRoleWhileTheRecorderAndTheDrumWindowPlay) {
    openDrum(capture[1]);
    click(drum, drumIds::kPlayButton);
    ASSERT_TRUE(drum->playing());
    openRecorder(capture[0], keysInput);
    check(ids::kThroughCheck, true);
    fillSong(capture[0]);
    click(ids::kPlayButton);
    ASSERT_EQ(recorder->state(), MIDIrecorderWindow::playing);
    testsupport::runWindowThread([] { return false; }, 300);

    const CommandOutput lsp = runCommand("jack_lsp -c");
    std::printf("jack_lsp -c while the recorder (through on) and the drum window play:\n%s", lsp.text.c_str());
    ASSERT_EQ(lsp.status, 0) << lsp.text;
    const auto ports = parseConnections(lsp.text);
    std::set<std::string> others = clientsOf(ports);
    others.erase(client->clientName());
    others.erase("system");
    EXPECT_EQ(others, std::set<std::string>{ownClient()}) << lsp.text;

    const std::string own = ownClient() + ":";
    const std::string cap0 = client->midiInputName(0), cap1 = client->midiInputName(1);
    const std::string keys = client->midiOutputName(0);
    EXPECT_TRUE(connected(ports, own + "to " + cap0, cap0)) << lsp.text;
    EXPECT_TRUE(connected(ports, own + "to " + cap1, cap1)) << lsp.text;
    EXPECT_TRUE(connected(ports, own + "from " + keys, keys)) << lsp.text;
    EXPECT_EQ(ports.count(own + "midi_out"), 1u) << lsp.text;
    EXPECT_EQ(ports.count(own + "midi_in"), 1u) << lsp.text;
    // Nothing but the fixed ports and the ports the windows use.
    size_t ownPorts = 0;
    for (const auto& [port, connections] : ports) ownPorts += port.rfind(own, 0) == 0 ? 1 : 0;
    EXPECT_EQ(ownPorts, 5u) << lsp.text;

    click(ids::kPlayButton);
    click(drum, drumIds::kPlayButton);
}

TEST_F(JackCitizenTest, ACaptureClientThatComesGoesAndReturnsIsFollowedWhileTheGroovePlays) {
    openDrum(capture[0]);
    const size_t before = ports::outputDeviceCount();
    const std::string lateName = "sonolux-late-" + std::to_string(::getpid());
    late = testing_jack::JackTestClient::openExactly(lateName);
    ASSERT_TRUE(late);
    late->addMidiInput("in");
    ASSERT_TRUE(late->activate());
    const std::string latePort = late->midiInputName(0);

    // It shows in the open window's port list without a restart, at a new index.
    ASSERT_TRUE(testsupport::runWindowThread(
        [&] {
            const auto list = drumPortList();
            return list.size() == before + 1 && list.back() == latePort;
        },
        3000))
        << "the new client's port is not listed (" << ports::outputDeviceCount() << " ports in the table, "
        << drumPortList().size() << " listed)";
    const size_t port = ports::findOutputDevice(tix::STRING(latePort.c_str()));
    ASSERT_EQ(port, before);
    // What the port had before it went away: a stereo position and a volume of their own.
    ports::setStereoPosition(port, 3, -20);
    ports::ChannelSetting volume = ports::channelSetting(port, 0);
    volume.volume = 100;
    ports::setChannelSetting(port, 0, volume);

    choose(drum, drumIds::kPortCombo, int(port));
    const std::vector<drumtest::Hit> pass = drumtest::hits(drum->pattern().events());
    const uint32_t passMs = drum->pattern().patternLength();
    click(drum, drumIds::kPlayButton);
    ASSERT_TRUE(drum->playing());
    auto hitsAt = [](testing_jack::JackTestClient& c) {
        std::vector<testing_jack::MidiArrival> hits;
        for (const auto& a : c.received(0))
            if (a.bytes.size() == 3 && a.bytes[0] == 0x99 && a.bytes[2] > 0) hits.push_back(a);
        return hits;
    };
    ASSERT_TRUE(testsupport::runWindowThread([&] { return hitsAt(*late).size() >= 4; }, int(passMs) + 2000))
        << "the groove does not reach the new client";

    // It leaves: the port stays chosen, shown as absent.
    late.reset();
    ASSERT_TRUE(testsupport::runWindowThread(
        [&] { return drumPortList().size() > port && drumPortList()[port] == latePort + " (absent)"; }, 3000))
        << "the port is not shown as absent";
    EXPECT_FALSE(ports::isOutputDevicePresent(port));
    EXPECT_TRUE(ports::isOutputDeviceOpen(port));
    EXPECT_EQ(ports::findOutputDevice(tix::STRING(latePort.c_str())), port);
    EXPECT_TRUE(drum->playing());
    testsupport::runWindowThread([] { return false; }, 1500);

    // It returns under the same name.
    late = testing_jack::JackTestClient::openExactly(lateName);
    ASSERT_TRUE(late);
    late->addMidiInput("in");
    ASSERT_TRUE(late->activate());
    const uint64_t returned = late->now();
    ASSERT_TRUE(testsupport::runWindowThread([&] { return !hitsAt(*late).empty(); }, int(passMs) + 2000))
        << "no hit after the client came back";
    testsupport::runWindowThread([] { return false; }, 600);
    click(drum, drumIds::kPlayButton);
    EXPECT_EQ(drumPortList()[port], latePort);

    const auto hits = hitsAt(*late);
    // Within one pass of the return (and the moment the reconnection takes).
    EXPECT_LT(hits.front().microseconds - returned, uint64_t(passMs) * 1000 + 300000);
    // Nothing held back while it was absent: the first hits come in the groove's own rhythm, never
    // more at once than the pattern strikes together.
    size_t together = 0;
    for (const drumtest::Hit& a : pass) {
        size_t n = 0;
        for (const drumtest::Hit& b : pass) n += a.on == b.on ? 1 : 0;
        together = std::max(together, n);
    }
    size_t burst = 0;
    for (const auto& h : hits) burst += h.microseconds - hits.front().microseconds < 20000 ? 1 : 0;
    EXPECT_LE(burst, together);
    // The channel set-up came again before the first hit.
    std::vector<Bytes> first;
    for (const auto& a : late->received(0)) {
        if (a.bytes.size() == 3 && a.bytes[0] == 0x99 && a.bytes[2] > 0) break;
        first.push_back(a.bytes);
    }
    auto sent = [&](const Bytes& b) { return std::find(first.begin(), first.end(), b) != first.end(); };
    EXPECT_TRUE(sent({0xB9, 122, 0})) << "local control of the drum channel";
    EXPECT_TRUE(sent({0xB3, 10, 44}) && sent({0xB3, 8, 44})) << "the stereo position of channel 4";
    EXPECT_TRUE(sent({0xB0, 7, 100})) << "the volume of channel 1";
}

TEST_F(JackCitizenTest, MidiOutWiredByHandCarriesTheRecordersPlayAlsoAfterTheBackendIsMadeAgain) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first backend" : "backend made again");
        const size_t port = ports::findOutputDevice(tix::STRING("Sonolux out"));
        ASSERT_NE(port, ports::noPort);
        EXPECT_EQ(ports::outputDeviceName(port).str(), "Sonolux out");
        EXPECT_EQ(ports::findInputDevice(tix::STRING("Sonolux in")) != SIZE_MAX, true);
        // The test's own patchbay step.
        const CommandOutput wire =
            runCommand("jack_connect " + quoted(ownClient() + ":midi_out") + " " + quoted(client->midiInputName(0)));
        ASSERT_EQ(wire.status, 0) << wire.text;
        client->clearReceived();
        openRecorder(port, keysInput);
        fillSong(port);
        click(ids::kPlayButton);
        ASSERT_EQ(recorder->state(), MIDIrecorderWindow::playing);
        EXPECT_TRUE(testsupport::runWindowThread([&] { return capturedNotes(0).size() >= 20; }, 4000))
            << capturedNotes(0).size() << " notes arrived";
        closeRecorder();

        // The backend is made again, as at a new start: same port names, wired again by hand.
        ports::releaseAllOutputDevices();
        backend.reset();
        backend = platform::JackMidiBackend::create();
        ASSERT_NE(backend, nullptr);
        ports::buildOutputDevices(*backend, *settings);
        ports::buildInputDevices(*backend, *settings);
        ports::followPortChanges(*backend);
        keysInput = ports::findInputDevice(tix::STRING(client->midiOutputName(0).c_str()));
    }
}

}  // namespace
