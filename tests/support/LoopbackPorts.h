// A fixture whose port table stands on a loopback MIDI backend: output ports that record what is
// sent to them (no inputs), and settings in a file of their own that is removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/LoopbackMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/OutputDevice.h"

namespace testsupport {

class LoopbackPortsTest : public ::testing::Test {
protected:
    // An audio device that does not exist: the synthesizer port is listed but never sounds.
    static constexpr const char* noAudioDevice = "sonolux_no_such_device";

    // Builds the port table on a loopback backend with these outputs; the settings file is named
    // after what (and the process).
    void buildLoopbackPorts(std::vector<std::string> outputs, const std::string& what,
                            const char* audioDevice = noAudioDevice) {
        ::setenv("SONOLUX_AUDIO_DEVICE", audioDevice, 1);
        backend = std::make_unique<platform::LoopbackMidiBackend>(std::move(outputs), std::vector<std::string>{});
        settingsPath = "/tmp/sonolux-" + what + "-" + std::to_string(::getpid()) + ".ini";
        settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
        ports::buildOutputDevices(*backend, *settings);
    }
    // The same with the first port open and what opening it sent forgotten.
    void openLoopbackPort(std::string output, const std::string& what) {
        buildLoopbackPorts({std::move(output)}, what);
        ASSERT_TRUE(ports::openOutputDevice(0));
        backend->clearSent();
    }
    // Closes every port and removes the settings file.
    void releaseLoopbackPorts() {
        ports::releaseAllOutputDevices();
        if (!settingsPath.empty()) std::filesystem::remove(settingsPath);
    }
    void TearDown() override { releaseLoopbackPorts(); }

    // The bytes of every message the output got, in order.
    std::vector<std::vector<uint8_t>> sentBytes(const std::string& output) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& s : backend->sent(output)) out.push_back(s.bytes);
        return out;
    }

    std::unique_ptr<platform::LoopbackMidiBackend> backend;
    std::string settingsPath;
    std::unique_ptr<platform::SettingsStore> settings;
};

}  // namespace testsupport
