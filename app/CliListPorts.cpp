// sonolux --list-ports: prints the output and input port tables the windows would use, one port a
// line: "output" or "input", the index, the name and the instrument name, separated by tabs.
#include <cstdio>
#include <string>
#include <vector>

#include "app/CliMode.h"
#include "platform/MidiBackend.h"
#include "ports/InputDevice.h"
#include "ports/OutputDevice.h"

namespace {

int run(const std::vector<std::string>& args) {
    if (!args.empty()) return app::usageError("--list-ports", "--list-ports takes no arguments");
    ports::buildOutputDevices();
    ports::buildInputDevices();
    for (size_t i = 0; i < ports::outputDeviceCount(); ++i)
        std::printf("output\t%zu\t%s\t%s\n", i, ports::outputDeviceName(i).toUtf8().c_str(),
                    ports::outputDeviceInstrument(i).toUtf8().c_str());
    for (size_t i = 0; i < ports::inputDeviceCount(); ++i)
        std::printf("input\t%zu\t%s\t%s\n", i, ports::inputDeviceName(i).toUtf8().c_str(),
                    ports::inputDeviceInstrument(i).toUtf8().c_str());
    std::fflush(stdout);
    if (const size_t leftOut = ports::inputPortsLeftOut())
        std::fprintf(stderr, "sonolux: %zu more input ports are not listed (at most %zu are used)\n", leftOut,
                     ports::maxInputDevices);
    // The MIDI system's clients close now rather than among the static objects at exit.
    platform::setMidiBackend(nullptr);
    return app::exitOk;
}

const app::CliRegistrar registrar("--list-ports", "--list-ports", "print the MIDI output and input ports", &run);

}  // namespace
