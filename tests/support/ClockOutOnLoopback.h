// A loopback output port "Out" (index 0) that records what players send with the moment each message
// was due, and a stepped clock, for tests of the MIDI clock the players send.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/OutputDevice.h"
#include "support/SteppedClock.h"

namespace testsupport {

class ClockOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        backend = std::make_unique<platform::LoopbackMidiBackend>(std::vector<std::string>{"Out"},
                                                                  std::vector<std::string>{});
        settingsPath = "/tmp/sonolux-clockout-" + std::to_string(::getpid()) + ".ini";
        settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
        ports::buildOutputDevices(*backend, *settings);
        ASSERT_TRUE(ports::openOutputDevice(0));
        backend->clearSent();
    }
    void TearDown() override {
        ports::releaseAllOutputDevices();
        std::filesystem::remove(settingsPath);
    }
    // What the port got, due times counted from the stepped clock's origin (dueNow stays 0).
    struct Got {
        std::vector<uint8_t> bytes;
        int64_t due;
    };
    std::vector<Got> sent() const {
        std::vector<Got> out;
        for (const auto& s : backend->sent("Out"))
            out.push_back(Got{s.bytes, s.due == platform::dueNow ? -1 : int64_t(s.due) - int64_t(testsupport::SteppedClock::origin)});
        return out;
    }
    static std::vector<Got> only(const std::vector<Got>& all, uint8_t status) {
        std::vector<Got> out;
        for (const Got& g : all)
            if (!g.bytes.empty() && g.bytes[0] == status) out.push_back(g);
        return out;
    }
    static size_t indexOf(const std::vector<Got>& all, uint8_t status) {
        for (size_t i = 0; i < all.size(); ++i)
            if (!all[i].bytes.empty() && all[i].bytes[0] == status) return i;
        return all.size();
    }

    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::string settingsPath;
    std::unique_ptr<platform::SettingsStore> settings;
    testsupport::SteppedClock clock{testsupport::SteppedClock::Moments::exact};
};

}  // namespace testsupport
