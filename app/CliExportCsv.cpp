// sonolux --export-csv IN.mid OUT.csv: reads a MIDI file and writes its CSV event list.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/CliArgs.h"
#include "app/CliLoops.h"
#include "app/CliMode.h"
#include "foundation/Exceptions.h"
#include "midi/CsvExport.h"
#include "midi/MidiFile.h"

namespace {

int run(const std::vector<std::string>& args) {
    app::CliArgs parsed;
    std::string problem;
    if (!app::parseCliArgs(args, {}, parsed, problem)) return app::usageError("--export-csv", problem);
    const std::vector<std::string>& files = parsed.files;
    // Other kinds of file are exported by their own modes, chosen by extension.
    if (!files.empty() && app::hasExtension(files[0], ".loop")) return app::exportLoopCsv(files);
    if (files.size() != 2) return app::usageError("--export-csv", "--export-csv needs a MIDI file and a CSV file");
    const std::string& in = files[0];
    const std::string& out = files[1];
    midi::MidiData data;
    int result;
    try {
        result = midi::readMidiFile(data, in);
    } catch (const tix::LibraryException& e) {
        return app::failure(e.what());
    }
    // A damaged file is not exported, not even the part that could be read.
    if (result != midi::midiFileOk) return app::failure(in + ": " + midi::midiFileResultText(result));
    if (!midi::exportCsv(data, out)) return app::failure(out + ": cannot write the CSV file: " + std::strerror(errno));
    return app::exitOk;
}

const app::CliRegistrar registrar("--export-csv", "--export-csv IN.mid|IN.drum|IN.loop OUT.csv",
                                  "write the events of a MIDI file as a CSV list", &run);

}  // namespace
