// The loop list (.loop) on arbitrary text: loaded as the loop editor loads it, in a folder with a
// few small MIDI files and a drum pattern that its entries may name, then built as the editor and
// the command line build it, and unrolled for rendering. Smaller bounds than the program's keep
// every input fast while still reaching them: a build stays within them or is refused with the
// entry that breaks them, and the list built is in time order.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/Exceptions.h"
#include "foundation/Xml.h"
#include "loops/LoopBuilder.h"
#include "loops/LoopList.h"

namespace {

const loops::LoopLimits limits{200000, 3600.0 * 1000.0};

std::string folder() {
    static const std::string made = [] {
        char name[] = "/tmp/sonolux-fuzz-loop-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        const std::filesystem::path data(SONOLUX_TEST_DATA);
        // Short names a mutated entry reaches easily.
        std::filesystem::copy_file(data / "midi/format0_running_status.mid", std::string(name) + "/a.mid");
        std::filesystem::copy_file(data / "midi/format1_tempo_map.mid", std::string(name) + "/b.mid");
        std::filesystem::copy_file(data / "midi/smpte_sysex.mid", std::string(name) + "/c.drum");
        std::filesystem::copy_file(data / "midi/truncated.mid", std::string(name) + "/d.mid");
        return std::string(name);
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = folder() + "/set.loop";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    loops::LoopList list;
    list.tempo = "120";
    try {
        list.loadLoopFile(path);
    } catch (const tix::xml::WrongDocumentError&) {
        if (!list.entries.empty()) __builtin_trap();  // a refused file changes nothing
        return 0;
    } catch (const tix::MathError&) {
        // A bad COUNTER or START stops the load; the entries read so far stay and are built.
    }
    int32_t tempo = 0;
    if (!loops::parseLoopTempo(list.tempo, tempo)) tempo = 120;
    if (list.startEntry >= int32_t(list.entries.size())) list.startEntry = -1;

    midi::MidiData built;
    const loops::LoopBuild build = loops::buildLoopEvents(list, tempo, built, limits);
    if (build.limit != loops::LoopLimit::none) {
        if (built.eventCount() != 0 || build.limitEntry >= list.entries.size()) __builtin_trap();
        if (loops::loopLimitText(build).empty()) __builtin_trap();
        return 0;
    }
    if (built.eventCount() > limits.events) __builtin_trap();
    if (!built.isSorted()) __builtin_trap();
    for (size_t i = 0; i < built.eventCount(); ++i)
        if (double(built.eventAt(i).time) > limits.lengthMs) __builtin_trap();

    bool limited = false;
    const midi::MidiData passes = loops::unrollLoopPasses(built, build.startTime, 3, &limited, limits);
    if (passes.eventCount() > limits.events) __builtin_trap();
    (void)loops::loopPassLength(built);
    (void)loops::loopIndexFor(built, build.startTime);
    return 0;
}
