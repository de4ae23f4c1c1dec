// The loop list: MIDI files and drum pattern files, each played a number of times in a row, a tempo
// for the whole list and a start entry from which playback repeats after the first pass; and its
// file, an XML document (root MIDI_LOOP, one LOOP_ENTRY per entry that plays).
//
// Paths are POSIX. In the file an entry's name is written relative to the loop file's folder when
// the two share a folder other than "/" (a.mid, drums/b.drum, ../Other/c.mid), otherwise as the
// absolute path. Folder names compare case-sensitively. Files written on another system may use
// "\" as separator and a leading drive letter; both are read.
//
// Threads: window thread (or the command line's only thread). The list is plain data; a player
// never reads it (it plays the list built from it, see LoopBuilder.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/String.h"

namespace loops {

struct LoopEntry {
    tix::STRING fileName;     // full path of a .mid or .drum file
    tix::STRING displayName;  // the path, or "..." and its last 80 characters when longer
    int32_t counter = 1;      // times played in a row, 0..99 by the buttons (a file may hold more)
    int32_t startTime = 0;    // ms of the first repetition in the last build; meaningless before
};

// The longest path shown whole in the list.
constexpr size_t maxDisplayLength = 80;
constexpr int32_t maxCounter = 99;

// The text shown for a path.
tix::STRING displayNameOf(const tix::STRING& path);
// True for names ending in .mid or .drum in any case.
bool isLoopEntryFile(const std::string& path);

// FILE_NAME for entry as stored in the loop file loopFile (both absolute paths).
std::string relativeEntryName(const std::string& loopFile, const std::string& entry);
// The full path of a stored FILE_NAME read from loopFile ("\" read as "/"; a leading drive letter
// makes the name absolute and is dropped, since Linux has no drives).
std::string resolveEntryName(const std::string& loopFile, const std::string& name);

class LoopList {
public:
    // --- editing: each change sets `modified` ---
    // Appends an entry with counter 1 and makes it the selected line (startEntry). Files whose
    // extension is neither .mid nor .drum are ignored: false.
    bool addLoopEntry(const std::string& path);
    // delta +1 while the counter is at most 98, -1 while it is above 0; false when nothing changed
    // (also for an index out of range).
    bool changeCounter(size_t index, int delta);
    // Exchange with the neighbour and select the moved entry at its new place; false when there
    // is no such neighbour.
    bool swapWithPrevious(size_t index);
    bool swapWithNext(size_t index);

    // The line of the list box: display name, tab, counter with at least two digits ("03").
    tix::STRING lineText(size_t index) const;

    // The document text saveLoopFile writes for fileName (XML declaration and root element).
    tix::STRING loopDocument(const std::string& fileName) const;
    // Writes the file (temporary file renamed over the target). On success remembers the name and
    // clears modified; false with errno set otherwise, the list unchanged (still modified).
    bool saveLoopFile(const std::string& fileName);
    // Replaces the list with the file's content; true when done. A file that is empty, not XML or
    // has another root than MIDI_LOOP throws tix::xml::WrongDocumentError and changes nothing. A file that cannot be read throws OpenReadError; a COUNTER or START that is
    // not a strict unsigned decimal number throws BadNumericFormatError, and the entries read before
    // it stay. A complete load clears modified; a load stopped by an error leaves it set.
    bool loadLoopFile(const std::string& fileName);

    std::vector<LoopEntry> entries;
    tix::STRING tempo;       // the tempo field's text, as typed
    int32_t startEntry = -1;  // the selected line, -1 when none
    std::string fileName;    // of the last load or save
    bool modified = false;
};

}  // namespace loops
