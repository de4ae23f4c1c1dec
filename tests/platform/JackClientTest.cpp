// The program's one JACK client on the test server: parts run in its callback and stop running when
// removed, port changes reach the handlers on a thread of their own, and the name is the one asked for.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <thread>

#include "platform/JackClient.h"
#include "ports/JackTestClient.h"

namespace {

using platform::JackClient;

// Counts cycles; while `inside` is set the callback is running it.
class CountingPart : public platform::JackProcessPart {
public:
    void jackProcess(uint32_t nframes) noexcept override {
        inside.store(true);
        frames.store(nframes);
        calls.fetch_add(1);
        // Long enough that a remover racing with the callback would see it inside.
        for (int i = 0; i < 20000; ++i) spin.fetch_add(1, std::memory_order_relaxed);
        inside.store(false);
    }
    std::atomic<bool> inside{false};
    std::atomic<uint64_t> calls{0};
    std::atomic<uint32_t> frames{0};
    std::atomic<int> spin{0};
};

TEST(JackClient, OpensOnceUnderTheAskedNameWithTheServersRateAndPeriod) {
    platform::setJackClientName("SonoluxTest" + std::to_string(::getpid()));
    JackClient* client = JackClient::shared();
    if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
    EXPECT_EQ(client, JackClient::shared());
    EXPECT_EQ(client->name(), "SonoluxTest" + std::to_string(::getpid()));
    EXPECT_EQ(client->sampleRate(), jack_get_sample_rate(client->handle()));
    EXPECT_EQ(client->bufferSize(), jack_get_buffer_size(client->handle()));
    EXPECT_TRUE(client->waitCycles(3, 2000));
}

TEST(JackClient, PartsRunInTheCallbackAndRemovalWaitsForTheRunningCycle) {
    JackClient* client = JackClient::shared();
    if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
    CountingPart parts[3];
    for (auto& p : parts) client->addProcessPart(&p);
    client->addProcessPart(&parts[0]);  // twice: runs once per cycle
    ASSERT_TRUE(client->waitCycles(5, 3000));
    const uint64_t cycles = client->cycles();
    for (auto& p : parts) {
        EXPECT_GE(p.calls.load(), 4u);
        EXPECT_EQ(p.frames.load(), client->bufferSize());
    }
    EXPECT_LE(parts[0].calls.load(), cycles);
    // Removing many times while the callback runs: after each removal the part is never inside.
    for (int round = 0; round < 50; ++round) {
        client->removeProcessPart(&parts[1]);
        EXPECT_FALSE(parts[1].inside.load());
        const uint64_t after = parts[1].calls.load();
        ASSERT_TRUE(client->waitCycles(1, 2000));
        EXPECT_EQ(parts[1].calls.load(), after) << "a removed part ran again";
        client->addProcessPart(&parts[1]);
    }
    for (auto& p : parts) client->removeProcessPart(&p);
    const uint64_t stopped = parts[2].calls.load();
    ASSERT_TRUE(client->waitCycles(3, 2000));
    EXPECT_EQ(parts[2].calls.load(), stopped);
}

TEST(JackClient, SlotsAreFixedAndFreedOnRemoval) {
    JackClient* client = JackClient::shared();
    if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
    std::vector<CountingPart> parts(JackClient::maxParts + 1);
    size_t added = 0;
    for (auto& p : parts) added += client->tryAddProcessPart(&p) ? 1 : 0;
    EXPECT_EQ(added, JackClient::maxParts);
    client->removeProcessPart(&parts[3]);
    EXPECT_TRUE(client->tryAddProcessPart(&parts.back()));
    for (auto& p : parts) client->removeProcessPart(&p);
}

TEST(JackClient, PortChangesReachTheHandlersOnTheirOwnThread) {
    JackClient* client = JackClient::shared();
    if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
    std::atomic<int> calls{0};
    std::atomic<bool> couldListPorts{false};
    const int token = client->watchPorts([&] {
        // JACK calls are allowed here (not so on JACK's notification thread).
        const char** ports = jack_get_ports(client->handle(), "capture-hotplug", nullptr, 0);
        if (ports) {
            couldListPorts.store(true);
            jack_free(ports);
        }
        calls.fetch_add(1);
    });
    auto capture = testing_jack::JackTestClient::open("capture-hotplug");
    ASSERT_TRUE(capture);
    capture->addMidiInput("in");
    ASSERT_TRUE(capture->activate());
    EXPECT_TRUE(testing_jack::JackTestClient::waitFor([&] { return couldListPorts.load(); }, 3000));
    capture.reset();
    const int before = calls.load();
    EXPECT_TRUE(testing_jack::JackTestClient::waitFor([&] { return calls.load() > before; }, 3000))
        << "a port that vanished was not noticed";
    client->removePortsChangedHandler(token);
    const int removed = calls.load();
    auto other = testing_jack::JackTestClient::open("capture-hotplug");
    ASSERT_TRUE(other);
    other->addMidiInput("in");
    ASSERT_TRUE(other->activate());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls.load(), removed);
}

}  // namespace
