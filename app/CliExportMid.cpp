// sonolux --export-mid IN OUT.mid: writes a Standard MIDI File. IN is a MIDI file (read and written
// back, each track kept), a loop list (.loop: the list as the loop editor builds it, as one track)
// or a drum pattern (.drum: as the drum window saves it as .mid, every hit on channel 10).
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/CliArgs.h"
#include "app/CliLoops.h"
#include "app/CliMode.h"
#include "drums/DrumFile.h"
#include "foundation/Exceptions.h"
#include "midi/MidiFile.h"

namespace {

const char* const flag = "--export-mid";

int run(const std::vector<std::string>& args) {
    app::CliArgs parsed;
    std::string problem;
    if (!app::parseCliArgs(args, {}, parsed, problem)) return app::usageError(flag, problem);
    if (parsed.files.size() != 2) return app::usageError(flag, "--export-mid needs an input file and a MIDI file");
    const std::string& in = parsed.files[0];
    const std::string& out = parsed.files[1];
    if (app::hasExtension(in, ".loop")) return app::exportLoopMid(in, out);
    if (app::hasExtension(in, ".drum")) {
        std::string error;
        if (!drums::exportDrumFileAsMidi(in, out, error)) return app::failure(error);
        return app::exitOk;
    }
    midi::MidiData data;
    int result;
    try {
        result = midi::readMidiFile(data, in);
    } catch (const tix::LibraryException& e) {
        return app::failure(e.what());
    }
    // A damaged file is not written back, not even the part that could be read.
    if (result != midi::midiFileOk) return app::failure(in + ": " + midi::midiFileResultText(result));
    if (!midi::writeMidiFile(data, out, false))
        return app::failure(out + ": cannot write the MIDI file: " + std::strerror(errno));
    return app::exitOk;
}

const app::CliRegistrar registrar(flag, "--export-mid IN.mid|IN.loop|IN.drum OUT.mid",
                                  "write a MIDI file back, or a loop list or drum pattern as their windows save it, as a MIDI file",
                                  &run);

}  // namespace
