// Suppressions that every test program carries into sanitizer builds. They name only libraries
// outside this project, whose own allocations and threads the sanitizers cannot judge.
extern "C" {

// fontconfig (through Xft) and Xlib keep caches and regions for the life of the display
// connection; they are never released before the process ends.
const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:XCreateRegion\n";
}

// RtMidi hands JACK output to the JACK process thread through libjack's lock-free ring buffer,
// whose uninstrumented memory barriers ThreadSanitizer cannot see; the races it reports are inside
// those libraries, between their own threads.
const char* __tsan_default_suppressions() {
    return "race:libjack.so\n"
           "race:librtmidi.so\n"
           "race:libasound_module_pcm_jack.so\n";
}
}
