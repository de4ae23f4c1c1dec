// The established C library (libsmf) loading a MIDI file, timed the way `sonolux --info` times
// readMidiFile, for a side-by-side comparison. Usage: smf_load IN.mid
#include <glib.h>  // before smf.h, which includes it inside extern "C"
#include <smf.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto start = std::chrono::steady_clock::now();
    smf_t* smf = smf_load(argv[1]);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!smf) return 1;
    int events = 0;  // libsmf counts meta events too
    for (int t = 1; t <= smf->number_of_tracks; ++t) events += smf_get_track_by_number(smf, t)->number_of_events;
    std::printf("events=%d\nload_ms=%.2f\n", events, ms);
    return 0;  // no smf_delete: its teardown takes seconds on large files and is not part of loading
}
