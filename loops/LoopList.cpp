/*
 * Keeps and edits the list of loop entries and reads and writes it as an XML document. The
 * document's MIDI_LOOP root carries the tempo and start index and holds one LOOP_ENTRY per saved
 * entry. Each editing method moves startEntry to the entry it touched and sets modified, and a
 * successful save or load clears it. Entry paths are held absolute. Saving writes them relative to
 * the loop file's folder through relativeEntryName when they share more than the root, and loading
 * turns them back into absolute paths with resolveEntryName.
 */
#include "loops/LoopList.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "foundation/Convert.h"
#include "foundation/Exceptions.h"
#include "foundation/Xml.h"

namespace loops {

namespace {

std::vector<std::string> splitFolders(const std::string& path) {
    // Empty parts are dropped, so "/a//b/" gives ["a", "b"].
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        const size_t slash = path.find('/', i);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > i) parts.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

bool endsWithIgnoringCase(const std::string& text, const char* suffix) {
    const std::string s(suffix);
    if (text.size() < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - s.size() + i])) != s[i]) return false;
    return true;
}

// Digits with an optional leading "+", nothing else; an empty text is refused as well.
uint32_t strictUnsigned(const tix::STRING& text) {
    if (text.empty()) throw tix::BadNumericFormatError();
    return tix::toUint32(text.c_str());
}

// Names in the file are relative to where the loop file really lies, also when it was given
// relative to the current folder.
std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    // On failure the path is returned as given; on success "." and ".." parts are folded away.
    return error ? path : full.lexically_normal().string();
}

const char* const rootTag = "MIDI_LOOP";
const char* const entryTag = "LOOP_ENTRY";

}  // namespace

tix::STRING displayNameOf(const tix::STRING& path) {
    // Keeps the last maxDisplayLength characters behind "...", so the end of the file name stays
    // visible.
    if (path.length() <= maxDisplayLength) return path;
    tix::STRING shown("...");
    shown.append(path.substr(path.length() - maxDisplayLength));
    return shown;
}

bool isLoopEntryFile(const std::string& path) {
    return endsWithIgnoringCase(path, ".mid") || endsWithIgnoringCase(path, ".drum");
}

std::string relativeEntryName(const std::string& loopFile, const std::string& entry) {
    // Relative paths and empty names come back unchanged; both paths must be absolute for their
    // folders to be compared.
    if (loopFile.empty() || entry.empty() || entry[0] != '/' || loopFile[0] != '/') return entry;
    const size_t lastSlash = loopFile.rfind('/');
    const std::vector<std::string> folder = splitFolders(loopFile.substr(0, lastSlash));
    const std::vector<std::string> target = splitFolders(entry);
    if (target.empty()) return entry;
    // The entry's own folders (its file name is the last part).
    size_t common = 0;
    while (common < folder.size() && common + 1 < target.size() && folder[common] == target[common]) ++common;
    // Only the root in common: the path says more than a chain of "../" would.
    if (common == 0) return entry;
    // Example: loop file /music/loops/set.xml and entry /music/midi/b.mid share only "music" (the
    // file name is kept out of the compare), giving one "../" and then "midi/b.mid".
    std::string name;
    for (size_t i = common; i < folder.size(); ++i) name += "../";
    for (size_t i = common; i < target.size(); ++i) {
        name += target[i];
        if (i + 1 < target.size()) name += '/';
    }
    return name;
}

std::string resolveEntryName(const std::string& loopFile, const std::string& stored) {
    std::string name = stored;
    for (char& c : name)
        if (c == '\\') c = '/';
    // A drive letter from another system: the rest is a path from the root.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        // Example: "C:\x\y.mid" becomes "/x/y.mid" after the slash conversion above.
        name.erase(0, 2);
        if (name.empty() || name[0] != '/') name = "/" + name;
        return name;
    }
    if (loopFile.empty() || (!name.empty() && name[0] == '/')) return name;
    // The loop file's folder without its trailing slash; each leading "../" then drops one folder
    // from its end, so "../midi/b.mid" beside /music/loops/set.xml gives "/music/midi/b.mid".
    std::string folder = loopFile.substr(0, loopFile.rfind('/') == std::string::npos ? 0 : loopFile.rfind('/'));
    while (name.compare(0, 3, "../") == 0) {
        name.erase(0, 3);
        const size_t cut = folder.rfind('/');
        folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    }
    while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + name;
}

bool LoopList::addLoopEntry(const std::string& path) {
    if (!isLoopEntryFile(path)) return false;
    LoopEntry entry;
    entry.fileName = tix::STRING(path.c_str());
    entry.displayName = displayNameOf(entry.fileName);
    entry.counter = 1;
    entries.push_back(entry);
    // A new entry plays once and becomes the start entry.
    startEntry = int32_t(entries.size() - 1);
    modified = true;
    return true;
}

bool LoopList::changeCounter(size_t index, int delta) {
    if (index >= entries.size()) return false;
    int32_t& counter = entries[index].counter;
    // Comparing with maxCounter - 1 keeps ++ from passing maxCounter; the counter stays between 0
    // and maxCounter, and a step at either end returns false with nothing changed.
    if (delta > 0 && counter <= maxCounter - 1) {
        ++counter;
    } else if (delta < 0 && counter > 0) {
        --counter;
    } else {
        return false;
    }
    startEntry = int32_t(index);
    modified = true;
    return true;
}

bool LoopList::swapWithPrevious(size_t index) {
    if (index == 0 || index >= entries.size()) return false;
    std::swap(entries[index - 1], entries[index]);
    // The start entry follows the moved entry to its new index.
    startEntry = int32_t(index - 1);
    modified = true;
    return true;
}

bool LoopList::swapWithNext(size_t index) {
    if (index + 1 >= entries.size()) return false;
    std::swap(entries[index], entries[index + 1]);
    startEntry = int32_t(index + 1);
    modified = true;
    return true;
}

tix::STRING LoopList::lineText(size_t index) const {
    if (index >= entries.size()) return tix::STRING();
    tix::STRING line = entries[index].displayName;
    line.append('\t');
    char digits[16];
    // Counters are padded to two digits: 5 shows as "05", 123 as "123".
    std::snprintf(digits, sizeof digits, "%02d", int(entries[index].counter));
    line.append(digits);
    return line;
}

namespace {

std::unique_ptr<tix::xml::Any> buildRoot(const LoopList& list, const std::string& fileName) {
    auto root = std::make_unique<tix::xml::Any>(tix::STRING(rootTag));
    // A null tempo is saved as an empty BPM, which loading treats as no tempo and so keeps the
    // current one.
    root->setAttribute("BPM", list.tempo.isNull() ? tix::STRING("") : list.tempo);
    root->setAttribute("START", tix::intToString(list.startEntry));
    for (const LoopEntry& e : list.entries) {
        // Entries with counter 0 are not saved.
        if (e.counter == 0) continue;
        auto* child = new tix::xml::Any(tix::STRING(entryTag));
        child->setAttribute("FILE_NAME",
                           tix::STRING(relativeEntryName(absolutePath(fileName), e.fileName.str()).c_str()));
        child->setAttribute("COUNTER", tix::intToString(e.counter));
        root->addObject(child);
    }
    return root;
}

}  // namespace

tix::STRING LoopList::loopDocument(const std::string& name) const { return buildRoot(*this, name)->generateDoc(); }

bool LoopList::saveLoopFile(const std::string& name) {
    const auto root = buildRoot(*this, name);
    // fileName and modified change only after the write has succeeded.
    if (!tix::xml::writeXmlFile(tix::STRING(name.c_str()), *root)) return false;
    fileName = name;
    modified = false;
    return true;
}

bool LoopList::loadLoopFile(const std::string& name) {
    tix::Array<tix::STRING> errors;
    const std::unique_ptr<tix::xml::Document> document = tix::xml::readXmlFile(tix::STRING(name.c_str()), &errors);
    tix::xml::XmlWithAttributes* root = nullptr;
    tix::STRING otherRoot;
    // The first element of kind Any whose tag matches MIDI_LOOP, ignoring case, becomes the root;
    // the first other tag is kept for the error message.
    for (size_t i = 0; i < document->getNumObjects() && !root; ++i) {
        tix::xml::Element* node = document->getElement(i);
        if (node->kind() != tix::xml::NodeKind::Any) continue;
        if (node->getTag().equalsIgnoreCase(tix::STRING(rootTag)))
            root = dynamic_cast<tix::xml::XmlWithAttributes*>(node);
        else if (otherRoot.empty())
            otherRoot = node->getTag();
    }
    // Nothing of the list has changed yet when this throws.
    if (!root) {
        const tix::xml::RootProblem problem = otherRoot.empty() ? tix::xml::findRootProblem(*document, errors, rootTag)
                                                                : tix::xml::RootProblem::wrongRoot;
        throw tix::xml::WrongDocumentError(tix::STRING(name.c_str()), "a loop list", problem, rootTag, otherRoot);
    }

    const tix::STRING bpm = root->getAttribute("BPM");
    // An empty or absent BPM leaves the current tempo.
    if (!bpm.empty()) tempo = bpm;
    entries.clear();
    startEntry = -1;
    fileName = name;
    const std::string fullName = absolutePath(name);
    // Until the whole file has been read the list differs from it.
    modified = true;
    for (size_t i = 0; i < root->getNumObjects(); ++i) {
        tix::xml::Element* node = root->getElement(i);
        if (node->kind() != tix::xml::NodeKind::Any || !node->getTag().equalsIgnoreCase(tix::STRING(entryTag))) continue;
        LoopEntry entry;
        entry.fileName = tix::STRING(resolveEntryName(fullName, node->getAttribute("FILE_NAME").str()).c_str());
        entry.displayName = displayNameOf(entry.fileName);
        // An empty COUNTER throws here, leaving the list partly loaded with modified still true.
        const uint32_t counter = strictUnsigned(node->getAttribute("COUNTER"));
        // Values above INT32_MAX are clamped to it.
        entry.counter = counter > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(counter);
        entries.push_back(entry);
    }
    const tix::STRING start = root->getAttribute("START");
    // An empty START or "-1" leaves no start entry, and an index past the loaded entries gives -1
    // as well.
    if (!start.empty() && !(start == "-1")) {
        const uint32_t index = strictUnsigned(start);
        startEntry = index < entries.size() ? int32_t(index) : -1;
    }
    modified = false;
    return true;
}

}  // namespace loops
