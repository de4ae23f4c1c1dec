// The port tables over both JACK backends (the native one and RtMidi's way), against a JACK test
// client; then what only the native backend does: each message at its own frame, inputs stamped
// with theirs. Skipped when no JACK server answers; failed when the test script started one
// (scripts/services.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "foundation/Clock.h"
#include "platform/MidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "ports/TestReceiver.h"
#include "support/PortReset.h"

using Bytes = std::vector<uint8_t>;
using testing_jack::JackTestClient;
using testing_jack::joinMessages;

namespace {

// Same shape as the input tests' dump with a different step: data bytes below 128 between 0xF0 and
// 0xF7; size must be at least 2.
Bytes makeDump(size_t size, uint8_t seed) {
    Bytes d(size);
    d.front() = 0xF0;
    for (size_t i = 1; i + 1 < size; ++i) d[i] = uint8_t((i * 13 + seed) % 128);
    d.back() = 0xF7;
    return d;
}

// Runs once per backend name from the instantiation; SetUp also checks that createMidiBackend
// built the backend asked for.
class JackPortsTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        client = JackTestClient::open("sonolux-ports-test");
        if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
        // The client's MIDI input, index 0, receives what our outputs send; its MIDI output, index
        // 0, feeds our inputs.
        client->addMidiInput("in");
        client->addMidiOutput("out");
        ASSERT_TRUE(client->activate());
        backend = platform::createMidiBackend(GetParam());
        ASSERT_EQ(backend->apiName(), GetParam());
        settingsPath = "/tmp/sonolux-jackports-" + std::to_string(::getpid()) + ".ini";
        settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
        ports::buildOutputDevices(*backend, *settings);
        ports::buildInputDevices(*backend, *settings);
    }
    void TearDown() override {
        // A skipped SetUp leaves client null and nothing else built, so there is nothing to close.
        if (!client) return;
        ports::closeInputDevices(&owner);
        ports::releaseAllOutputDevices();
        std::filesystem::remove(settingsPath);
    }
    // Our output is the entry named after the client's MIDI input, and our input the entry named
    // after its MIDI output; a missing name gives noPort or SIZE_MAX.
    size_t outputIndex() { return ports::findOutputDevice(tix::STRING(client->midiInputName(0).c_str())); }
    size_t inputIndex() { return ports::findInputDevice(tix::STRING(client->midiOutputName(0).c_str())); }

    std::unique_ptr<JackTestClient> client;
    std::unique_ptr<platform::MidiBackend> backend;
    std::string settingsPath;
    std::unique_ptr<platform::SettingsStore> settings;
    testing_ports::TestReceiver owner;
};

TEST_P(JackPortsTest, TheTestClientsPortsAreListedUnderTheirJackNames) {
    const size_t out = outputIndex(), in = inputIndex();
    ASSERT_NE(out, ports::noPort);
    ASSERT_NE(in, SIZE_MAX);
    // The last output entry carries the fixed name checked here, so the client's port must be
    // listed before it.
    EXPECT_EQ(ports::outputDeviceName(ports::outputDeviceCount() - 1).str(), "Dideduvoderuzuv");
    EXPECT_LT(out, ports::outputDeviceCount() - 1);
}

// Renders each message as its first four bytes at most, adding the byte count when it is longer,
// for failure text.
std::string describe(const std::vector<Bytes>& messages) {
    std::string out;
    for (const auto& m : messages) {
        out += "[";
        for (size_t i = 0; i < m.size() && i < 4; ++i) out += std::to_string(m[i]) + (i + 1 < m.size() ? " " : "");
        if (m.size() > 4) out += "... (" + std::to_string(m.size()) + " bytes)";
        out += "] ";
    }
    return out;
}

TEST_P(JackPortsTest, SendsArriveInOrderWithNoteBookkeepingAndResets) {
    const size_t port = outputIndex();
    ASSERT_NE(port, ports::noPort);
    // The expected stream: the opening reset, controller 122 at 127 then at 0 on each of the 16
    // channels, the messages actually sent, then the same reset again when the port closes.
    const std::vector<Bytes> reset = testsupport::portResetBytes();
    std::vector<Bytes> expected = reset;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        expected.push_back({uint8_t(0xB0 | ch), 122, 127});
        expected.push_back({uint8_t(0xB0 | ch), 122, 0});
    }
    // Both note-ons for 60 go out, and both note-offs too, since the note was struck twice; the
    // off for 61 is absent.
    for (Bytes b : std::vector<Bytes>{{0x90, 60, 100}, {0x90, 60, 80}, {0x80, 60, 0}, {0x80, 60, 0}, {0xC1, 5}})
        expected.push_back(b);
    expected.insert(expected.end(), reset.begin(), reset.end());

    // Each attempt returns an empty string when the capture matched, else a description;
    // retryOverXruns gets the client and a limit of 4, and the expectation after it prints
    // whatever problem remains.
    std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        client->clearReceived();
        // Opening sends the reset, so the capture is cleared before the open in each attempt.
        if (!ports::openOutputDevice(port)) return "the port did not open";
        // RtMidi's JACK output sends at once: nothing may be handed to it ahead of its time.
        if (GetParam() == std::string("jack-rtmidi") && ports::sendLeadMicroseconds({port}) != 0)
            return "a lead on a port that sends at once";
        ports::sendShortMessage(port, 0x643C90);
        ports::sendShortMessage(port, 0x503C90);
        ports::sendShortMessage(port, 0x003C80);
        ports::sendShortMessage(port, 0x003D80);  // never struck: not sent
        ports::sendShortMessage(port, 0x05C1);
        ports::closeOutputDevice(port);
        // The wait's result is ignored; the comparison below reports any shortfall.
        JackTestClient::waitFor([&] { return client->received(0).size() >= expected.size(); }, 2000);
        // joinMessages merges the pieces of a message that was split across JACK events before
        // comparing.
        std::vector<Bytes> got = joinMessages(client->received(0));
        return got == expected ? "" : "received " + describe(got);
    });
    EXPECT_EQ(problem, "");
}

TEST_P(JackPortsTest, DumpsLargerThanOneJackMessageArriveInPiecesThatJoin) {
    const size_t port = outputIndex();
    ASSERT_NE(port, ports::noPort);
    ASSERT_TRUE(ports::openOutputDevice(port));
    // The opening reset (65 messages) first.
    JackTestClient::waitFor([&] { return client->received(0).size() >= 65; }, 2000);
    // A 3,000-byte and a 50,000-byte dump, followed by a note that marks the end of the stream.
    const Bytes small = makeDump(3000, 1), large = makeDump(50000, 2);
    size_t events = 0;
    std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        client->clearReceived();
        ports::sendLongMessage(port, small.data(), small.size());
        ports::sendLongMessage(port, large.data(), large.size());
        ports::sendShortMessage(port, 0x7F3090);
        JackTestClient::waitFor(
            [&] {
                auto r = client->received(0);
                // Waiting stops once the closing note is the last event received.
                return !r.empty() && r.back().bytes == Bytes{0x90, 0x30, 0x7F};
            },
            3000);
        // Raw JACK events are counted before joining, to show that the large dump was split.
        events = client->received(0).size();
        std::vector<Bytes> got = joinMessages(client->received(0));
        std::vector<Bytes> expected{small, large, {0x90, 0x30, 0x7F}};
        return got == expected ? "" : "received " + describe(got);
    });
    EXPECT_EQ(problem, "");
    EXPECT_GT(events, 4u) << "the large dump left in several JACK events";
}

TEST_P(JackPortsTest, InputFromAJackClientReachesTheOwnerInOrderWithTimeStamps) {
    const size_t port = inputIndex();
    ASSERT_NE(port, SIZE_MAX);
    // Two whole dumps of 16,000 bytes, then one that a sender split into three JACK events.
    const Bytes first = makeDump(16000, 5), second = makeDump(16000, 6), split = makeDump(9000, 7);

    std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        owner.clear();
        ports::openInputDevice(port, &owner);
        if (!ports::isInputDeviceOpen(port)) return "the port did not open";
        // Closer closes the port on every return path, so each retry reopens it fresh and the port
        // is closed when the test checks at the end.
        struct Closer {
            size_t port;
            testing_ports::TestReceiver* owner;
            ~Closer() { ports::closeInputDevice(port, owner); }
        } closer{port, &owner};

        client->send(0, {0x90, 64, 100});
        client->send(0, {0xB0, 7, 99});
        // 60 ms lie between the first and third messages, whose stamps must differ by at least 40.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        client->send(0, {0x80, 64, 0});
        if (!owner.waitForCount(3, 2000)) return "short messages missing";
        auto p = owner.posted();
        // 0x90 64 100 packs to 0x644090, 0xB0 7 99 to 0x6307B0 and 0x80 64 0 to 0x004080.
        if (p.size() != 3 || p[0].input != port || p[0].dump || p[0].message != 0x644090u ||
            p[1].message != 0x6307B0u || p[2].message != 0x004080u)
            return "short messages differ";
        if (p[0].time > p[1].time || p[2].time - p[0].time < 40) return "time stamps out of order";

        client->send(0, first);
        client->send(0, second);
        client->send(0, Bytes(split.begin(), split.begin() + 4000));
        client->send(0, Bytes(split.begin() + 4000, split.begin() + 8000));
        client->send(0, Bytes(split.begin() + 8000, split.end()));
        // Each dump must post once and be read before the next one, since reading returns the
        // single buffer; the split one checks that three events join into one dump.
        for (const Bytes* expected : {&first, &second, &split}) {
            if (!owner.waitForCount(p.size() + 1, 2000)) return "a dump was not posted";
            p = owner.posted();
            if (!p.back().dump || p.back().input != port) return "wrong long-message notification";
            Bytes got;
            ports::readCapturedMessage(port, &owner,
                                       [&](const uint8_t* b, size_t n, uint32_t) { got.assign(b, b + n); });
            if (got != *expected) return "a dump arrived with " + std::to_string(got.size()) + " bytes";
        }
        return "";
    });
    EXPECT_EQ(problem, "");
    EXPECT_FALSE(ports::isInputDeviceOpen(port));
}

// The name generator turns the backend names into the test name parts native and rtmidi.
INSTANTIATE_TEST_SUITE_P(Backends, JackPortsTest, ::testing::Values("jack", "jack-rtmidi"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "jack" ? "native" : "rtmidi";
                         });

// --- the native backend's timing ---

class NativeJackTimingTest : public JackPortsTest {};

// Takes the vector by value to sort a copy; for an even size it returns the upper of the two
// middle values, and it needs a non-empty vector.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST_P(NativeJackTimingTest, EachMessageLeavesAtItsDueFrameOnePeriodLater) {
    const size_t port = outputIndex();
    ASSERT_NE(port, ports::noPort);
    ASSERT_TRUE(ports::openOutputDevice(port));
    JackTestClient::waitFor([&] { return client->received(0).size() >= 65; }, 2000);  // the opening reset
    // One JACK period in microseconds, buffer size over sample rate: 256 frames at 48,000 Hz gives
    // about 5,333.
    const double periodUs = 1e6 * jack_get_buffer_size(client->client()) / client->sampleRate();
    const double frameUs = 1e6 / client->sampleRate();
    // Notes 0.7 ms apart, several to a period, due a little ahead as a player hands them over.
    constexpr int notes = 24;
    constexpr uint64_t gapUs = 700;
    std::vector<double> latency;
    std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        client->clearReceived();
        // The first note is due 20 ms ahead and each next one 700 us later, so several notes fall
        // into one period.
        const uint64_t first = tix::processMicroseconds() + 20000;
        // The offset from the process clock to JACK's clock, taken once, turns each due time into
        // JACK time so it can be compared with the receive stamps.
        const int64_t jackMinusProcess = int64_t(client->now()) - int64_t(tix::processMicroseconds());
        for (int i = 0; i < notes; ++i)
            ports::sendShortMessage(port, midi::packMessage(0x90, uint8_t(40 + i), 100), first + i * gapUs);
        JackTestClient::waitFor([&] { return client->received(0).size() >= size_t(notes); }, 2000);
        const auto got = client->received(0);
        if (got.size() != size_t(notes)) return "received " + std::to_string(got.size()) + " notes";
        latency.clear();
        for (int i = 0; i < notes; ++i) {
            if (got[i].bytes != Bytes{0x90, uint8_t(40 + i), 100}) return "notes out of order";
            const double due = double(int64_t(first + i * gapUs) + jackMinusProcess);
            // Latency is the receive stamp minus the due time, both in JACK's microseconds.
            latency.push_back(double(got[i].microseconds) - due);
        }
        return "";
    });
    ASSERT_EQ(problem, "");
    const auto [low, high] = std::minmax_element(latency.begin(), latency.end());
    // The same latency for every note, to within the rounding to frames: no quantisation to periods.
    EXPECT_LT(*high - *low, 3 * frameUs) << "latency ranges from " << *low << " to " << *high << " us";
    // The median must lie within 1 ms of one period: each message leaves one period after it falls
    // due.
    EXPECT_GT(median(latency), periodUs - 1000) << "period " << periodUs << " us";
    EXPECT_LT(median(latency), periodUs + 1000) << "period " << periodUs << " us";
    // Players may hand messages over a little ahead (up to a period) and they still leave at their frame.
    EXPECT_NEAR(double(ports::sendLeadMicroseconds({port})), std::min(periodUs, 2000.0), 1.0);
}

TEST_P(NativeJackTimingTest, LateAndLiveMessagesLeaveInTheOrderSent) {
    const size_t port = outputIndex();
    ASSERT_NE(port, ports::noPort);
    ASSERT_TRUE(ports::openOutputDevice(port));
    JackTestClient::waitFor([&] { return client->received(0).size() >= 65; }, 2000);
    std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        client->clearReceived();
        // One reading of now places the three stamped sends relative to the same instant.
        const uint64_t now = tix::processMicroseconds();
        ports::sendShortMessage(port, 0x643C90, now + 3000);
        ports::sendShortMessage(port, 0x643D90, now - 50000);  // late: goes at once, after the first
        ports::sendShortMessage(port, 0x643E90);               // live
        ports::sendShortMessage(port, 0x643F90, now + 5000000);  // absurdly far ahead: taken as now
        JackTestClient::waitFor([&] { return client->received(0).size() >= 4; }, 2000);
        std::vector<Bytes> got = joinMessages(client->received(0));
        const std::vector<Bytes> expected{{0x90, 60, 100}, {0x90, 61, 100}, {0x90, 62, 100}, {0x90, 63, 100}};
        return got == expected ? "" : "received " + describe(got);
    });
    EXPECT_EQ(problem, "");
}

// Records what the backend delivers, with its arrival stamps.
struct StampingSink : platform::MidiInputSink {
    // Guards got, which the backend's delivery thread fills while the test thread counts and reads
    // it.
    std::mutex lock;
    std::vector<std::pair<Bytes, uint64_t>> got;
    // Input that arrives without a backend stamp is stamped with the process clock at delivery.
    void midiInput(const uint8_t* bytes, size_t size) noexcept override {
        midiInputAt(bytes, size, tix::processMicroseconds());
    }
    // Stamped input is recorded with the backend's own time.
    void midiInputAt(const uint8_t* bytes, size_t size, uint64_t at) noexcept override {
        std::lock_guard<std::mutex> g(lock);
        got.emplace_back(Bytes(bytes, bytes + size), at);
    }
    size_t count() {
        std::lock_guard<std::mutex> g(lock);
        return got.size();
    }
};

TEST_P(NativeJackTimingTest, InputIsStampedWithTheFrameItArrivedAt) {
    const std::string source = client->midiOutputName(0);
    constexpr int notes = 30;
    std::vector<uint64_t> sentAt, stamps;
    std::string problem = testing_jack::retryOverXruns(*client, 4, [&]() -> std::string {
        StampingSink sink;
        // The backend is opened directly, without the port table, so the sink sees exactly the
        // stamps the backend gives.
        auto input = backend->openInput(source, sink);
        if (!input) return "the input did not open";
        // Frame times logged by earlier attempts are skipped by starting from this count.
        const size_t before = client->sentFrameTimes(0).size();
        // Irregular gaps of 101 to 1,700 frames, starting a few periods from now.
        jack_nframes_t frame = client->frameNow() + 4 * jack_get_buffer_size(client->client());
        for (int i = 0; i < notes; ++i) {
            client->sendAtFrame(0, {0x90, uint8_t(50 + i), 90}, frame);
            // Gaps are 101 plus (i * 397) mod 1600: 101 for i = 0, 498 for i = 1, 895 for i = 2,
            // never above 1,700.
            frame += 101 + (i * 397) % 1600;
        }
        JackTestClient::waitFor([&] { return sink.count() >= size_t(notes); }, 3000);
        // Closing the input before taking the lock stops further deliveries while the stamps are
        // read.
        input.reset();
        std::lock_guard<std::mutex> g(sink.lock);
        if (sink.got.size() != size_t(notes)) return "received " + std::to_string(sink.got.size()) + " notes";
        const auto times = client->sentFrameTimes(0);
        sentAt.assign(times.begin() + before, times.end());
        stamps.clear();
        for (int i = 0; i < notes; ++i) {
            if (sink.got[i].first != Bytes{0x90, uint8_t(50 + i), 90}) return "notes out of order";
            stamps.push_back(sink.got[i].second);
        }
        return sentAt.size() == size_t(notes) ? "" : "the sender lost notes";
    });
    ASSERT_EQ(problem, "");
    // Against the time of the frame each note was written at (JACK's clock, relative to the first
    // note): stamped when the delivery thread ran instead, they would be up to a period off.
    for (int i = 1; i < notes; ++i) {
        // Both sides are measured from the first note, so the fixed offset between JACK's clock
        // and the process clock cancels; 100 us either way is allowed.
        const double sent = double(int64_t(sentAt[i]) - int64_t(sentAt[0]));
        const double stamped = double(int64_t(stamps[i]) - int64_t(stamps[0]));
        EXPECT_NEAR(stamped, sent, 100.0) << "note " << i << ", xruns " << client->xruns();
    }
}

// Only the native backend's timing is tested.
INSTANTIATE_TEST_SUITE_P(Native, NativeJackTimingTest, ::testing::Values("jack"));

}  // namespace
