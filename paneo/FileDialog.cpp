/*
 * Runs a file open or save dialog on FLTK's Fl_File_Chooser or, when answers were queued with
 * answerNext, hands those back without showing anything. execute calls ask in a loop. ask picks a
 * start folder: the start path's folder, else the one remembered for the dialog's kind, else the
 * music folder. It fills the chooser's type list from the filter strings and waits until the
 * chooser closes. execute then settles the extension through finalName, asks before overwriting,
 * and stores the name, the 1-based filter index and the folder in the profile. parseFilter splits
 * each filter string into a description, an optional "|" and a ";"-separated pattern list.
 */
#include "paneo/FileDialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sys/stat.h>

#include "paneo/Application.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/Text.h"

namespace paneo {
namespace {

// A queued answer: an empty path makes ask return false, as if the dialog was cancelled; filter is
// the 1-based type index, returned unchanged.
struct Answer {
    std::string path;
    int filter;
};
// Shared by every FileDialog; ask takes one from the front per call, in the order answerNext
// queued them.
std::deque<Answer> answers;

bool isFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "/a/b.mid" gives "/a", "/b.mid" gives "/", and "b.mid" gives an empty string, which ask rejects
// as a folder and execute does not store.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool exists(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension of a file name (without the dot, lower case), empty when it has none.
std::string extensionOf(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot before the last slash ("dir.v2/name") or at the very end ("name.") means no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == name.size()) return {};
    return lower(name.substr(dot + 1));
}

// Depth-first search of the chooser's window; the first Fl_Choice found is taken as the file-type
// list.
Fl_Choice* findChoice(Fl_Group* group) {
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* w = group->child(i);
        if (auto* choice = dynamic_cast<Fl_Choice*>(w)) return choice;
        if (Fl_Group* inner = w->as_group()) {
            if (Fl_Choice* choice = findChoice(inner)) return choice;
        }
    }
    return nullptr;
}

// The file-type list of the chooser shows readable labels; the chooser itself takes the pattern
// from the label of the chosen entry, so the label it reads is swapped in for that moment.
struct TypeLabels {
    // The labels shown, one per filter id, in the chooser's order.
    std::vector<std::string> readable;
    // The labels the chooser parses its pattern from, at the same indices as readable.
    std::vector<std::string> fltk;
    // The chooser's own callback and its data, saved before typeChosen replaces them.
    Fl_Callback* original = nullptr;
    void* originalData = nullptr;
};

// The chosen entry carries its pattern label only while the chooser's own callback runs, then gets
// its readable label back. For an index outside the list the callback runs with the label as it
// is.
void typeChosen(Fl_Widget* widget, void* data) {
    auto* labels = static_cast<TypeLabels*>(data);
    auto* choice = static_cast<Fl_Choice*>(widget);
    const int index = choice->value();
    const bool known = index >= 0 && index < static_cast<int>(labels->fltk.size());
    if (known) choice->replace(index, labels->fltk[size_t(index)].c_str());
    if (labels->original) labels->original(widget, labels->originalData);
    if (known) choice->replace(index, labels->readable[size_t(index)].c_str());
}

// An unset or empty HOME falls back to the root folder.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string("/");
}

}  // namespace

FileDialog::FileDialog(int titleId, std::vector<int> filterIds, std::vector<std::string> defaultExtensions,
                       std::string folderKind)
    : titleId_(titleId), filterIds_(std::move(filterIds)), extensions_(std::move(defaultExtensions)),
      kind_(std::move(folderKind)) {}

void FileDialog::answerNext(const std::string& path, int filterIndex) { answers.push_back(Answer{path, filterIndex}); }
size_t FileDialog::pendingAnswers() { return answers.size(); }
void FileDialog::clearAnswers() { answers.clear(); }

// Reads the XDG user-dirs file and takes the first XDG_MUSIC_DIR line whose value is an existing
// folder, with quotes stripped and a leading $HOME expanded. With HOME=/home/u,
// XDG_MUSIC_DIR="$HOME/Music" gives /home/u/Music. Otherwise it tries ~/Music, then the home
// folder.
std::string FileDialog::musicFolder() {
    const std::string home = homeFolder();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string dirs = (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    std::ifstream in(dirs);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("XDG_MUSIC_DIR=", 0) != 0) continue;
        std::string value = line.substr(std::string("XDG_MUSIC_DIR=").size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (isFolder(value)) return value;
    }
    if (isFolder(home + "/Music")) return home + "/Music";
    return home;
}

// The folder execute last stored under "lastDirectory" for this kind.
std::string FileDialog::rememberedFolder(const std::string& kind) {
    return Application::instance()->getProfileString("lastDirectory", kind.c_str()).str();
}

namespace {

struct ParsedFilter {
    std::string description;  // without a pattern list in parentheses at its end
    std::vector<std::string> patterns;
};

// "MIDI files (*.mid)|*.mid;*.kar" gives the description "MIDI files" and the patterns *.mid and
// *.kar. Without "|" the only pattern is "*". A trailing parenthesis is dropped only when a "*"
// follows its "(".
ParsedFilter parseFilter(const STRING& filter) {
    const std::string text = toFltk(filter);
    const size_t bar = text.find('|');
    ParsedFilter parsed;
    parsed.description = bar == std::string::npos ? text : text.substr(0, bar);
    // "MIDI files (*.mid)": the list in parentheses is shown from the patterns themselves.
    while (!parsed.description.empty() && parsed.description.back() == ' ') parsed.description.pop_back();
    if (!parsed.description.empty() && parsed.description.back() == ')') {
        const size_t open = parsed.description.rfind('(');
        if (open != std::string::npos && parsed.description.find('*', open) != std::string::npos) {
            parsed.description.erase(open);
            while (!parsed.description.empty() && parsed.description.back() == ' ') parsed.description.pop_back();
        }
    }
    const std::string list = bar == std::string::npos ? std::string("*") : text.substr(bar + 1);
    size_t start = 0;
    // "<=" also visits the empty piece after a trailing ";"; empty and all-blank pieces are
    // skipped.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string pattern = list.substr(start, end - start);
        pattern.erase(0, pattern.find_first_not_of(' '));
        while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
        if (!pattern.empty()) parsed.patterns.push_back(pattern);
        start = end + 1;
    }
    if (parsed.patterns.empty()) parsed.patterns.push_back("*");
    return parsed;
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// What the chooser reads from an entry: its pattern between the first "(" and the last ")".
std::string chooserLabel(const ParsedFilter& filter) {
    std::string description = filter.description;
    std::replace(description.begin(), description.end(), '(', '[');
    std::replace(description.begin(), description.end(), ')', ']');
    const std::string pattern = filter.patterns.size() == 1 ? filter.patterns[0] : "{" + join(filter.patterns, ",") + "}";
    return description + " (" + pattern + ")";
}

}  // namespace

// The same filter reads "MIDI files (*.mid, *.kar)"; with no description only the patterns are
// shown.
std::string FileDialog::readableFilter(const STRING& filter) {
    const ParsedFilter parsed = parseFilter(filter);
    const std::string patterns = join(parsed.patterns, ", ");
    return parsed.description.empty() ? patterns : parsed.description + " (" + patterns + ")";
}

// Only plain "*.ext" patterns count, lower-cased: "*.MID" gives "mid", while "*", "*.m?d" and
// "*.{a,b}" give nothing.
std::vector<std::string> FileDialog::filterExtensions(const STRING& filter) {
    std::vector<std::string> extensions;
    for (const std::string& pattern : parseFilter(filter).patterns) {
        if (pattern.rfind("*.", 0) == 0 && pattern.size() > 2 && pattern.find_first_of("*?[{", 2) == std::string::npos)
            extensions.push_back(lower(pattern.substr(2)));
    }
    return extensions;
}

// Replaces the extension of the file part only: "/a/song.txt" with "mid" gives "/a/song.mid", and
// "/a.b/song" gives "/a.b/song.mid".
std::string FileDialog::withExtension(const std::string& name, const std::string& extension) {
    if (extension.empty() || name.empty()) return name;
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
    return stem + "." + extension;
}

// filter is 1-based. Index i matches when the typed extension equals default extension i or a
// plain pattern of filter i. The current filter is tried first, then the lowest matching index.
// With no match, the current filter's default extension replaces or adds one, so "song" under a
// "mid" default becomes "song.mid".
std::string FileDialog::finalName(const std::string& typed, int& filter) const {
    // A name that ends in an extension of one of the dialog's types keeps it and picks that type.
    const std::string typedExtension = extensionOf(typed);
    if (!typedExtension.empty()) {
        // Either list may be the longer one; an index past one list is checked against the other
        // alone.
        const int count = static_cast<int>(std::max(filterIds_.size(), extensions_.size()));
        auto matches = [&](int index) {
            if (index < 1 || index > count) return false;
            std::vector<std::string> known;
            if (index <= static_cast<int>(extensions_.size())) known.push_back(lower(extensions_[size_t(index - 1)]));
            if (index <= static_cast<int>(filterIds_.size())) {
                for (const std::string& e : filterExtensions(findString(filterIds_[size_t(index - 1)]))) known.push_back(e);
            }
            return std::find(known.begin(), known.end(), typedExtension) != known.end();
        };
        if (matches(filter)) return typed;
        for (int index = 1; index <= count; ++index) {
            if (matches(index)) {
                filter = index;
                return typed;
            }
        }
    }
    if (filter >= 1 && filter <= static_cast<int>(extensions_.size())) return withExtension(typed, extensions_[size_t(filter - 1)]);
    return typed;
}

bool FileDialog::ask(std::string& chosen, int& filter, const std::string& start, int startFilter) {
    if (!answers.empty()) {
        const Answer answer = answers.front();
        answers.pop_front();
        if (answer.path.empty()) return false;
        chosen = answer.path;
        filter = answer.filter;
        return true;
    }
    std::string folder = folderOf(start);
    if (!isFolder(folder)) folder = rememberedFolder(kind_);
    if (!isFolder(folder)) folder = musicFolder();
    // A title set directly wins over the string id.
    const STRING title = title_.empty() ? findString(titleId_) : title_;
    const std::string titleText = toFltk(title);
    TypeLabels labels;
    std::string filters;
    for (int id : filterIds_) {
        const STRING text = findString(id);
        const std::string label = chooserLabel(parseFilter(text));
        // Fl_File_Chooser takes several filters as one tab-separated string.
        if (!filters.empty()) filters += "\t";
        filters += label;
        labels.fltk.push_back(label);
        labels.readable.push_back(readableFilter(text));
    }
    Fl_File_Chooser chooser(folder.c_str(), filters.empty() ? "*" : filters.c_str(),
                            isSave() ? Fl_File_Chooser::CREATE : Fl_File_Chooser::SINGLE, titleText.c_str());
    chooser.preview(0);
    // The dialog's indices are 1-based, the chooser's 0-based.
    if (startFilter >= 1 && startFilter <= static_cast<int>(filterIds_.size())) chooser.filter_value(startFilter - 1);
    if (Fl_Window* window = chooser.newButton->top_window()) {
        if (Fl_Choice* types = findChoice(window)) {
            labels.original = types->callback();
            labels.originalData = types->user_data();
            // Only the display text changes; typeChosen puts the pattern label back whenever an
            // entry is chosen.
            for (size_t i = 0; i < labels.readable.size() && int(i) < types->size(); ++i)
                types->replace(int(i), labels.readable[i].c_str());
            types->callback(typeChosen, &labels);
        }
    }
    // Only the file-name part of start is preset, and it goes into the chosen folder, which may
    // differ from start's own.
    const size_t slash = start.find_last_of('/');
    const std::string preset = slash == std::string::npos ? start : start.substr(slash + 1);
    chooser.directory(folder.c_str());
    if (!preset.empty()) chooser.value((folder + "/" + preset).c_str());
    chooser.show();
    while (chooser.shown()) Fl::wait();
    const char* value = chooser.value();
    // Cancel gives no value; a folder as the result counts as no choice.
    if (!value || !*value || isFolder(value)) return false;
    chosen = value;
    // A typed name without a folder lies in the folder the chooser shows.
    if (chosen[0] != '/') {
        const char* shown = chooser.directory();
        chosen = std::string(shown && *shown == '/' ? shown : folder.c_str()) + "/" + chosen;
    }
    filter = chooser.filter_value() + 1;
    return true;
}

// Returns false on cancel or, when the file must exist, on a missing file. Shows the dialog again
// only when the user refuses to overwrite.
bool FileDialog::execute(CallbackWindow* owner) {
    std::string start = fileName_.str();
    int startFilter = filterIndex_;
    for (;;) {
        std::string chosen;
        int filter = startFilter;
        if (!ask(chosen, filter, start, startFilter)) return false;
        // An out-of-range index, such as 0 from a queued answer, becomes the first type.
        if (filter < 1 || filter > static_cast<int>(std::max(filterIds_.size(), extensions_.size()))) filter = 1;
        if (isSave()) chosen = finalName(chosen, filter);
        if (mustExist() && !exists(chosen)) return false;
        // The question is about the file that will be written, after its extension was settled.
        if (isSave() && exists(chosen)) {
            const STRING question = overwriteQuestion(chosen);
            const STRING title = title_.empty() ? findString(titleId_) : title_;
            if (messageBox(owner, question, title, mbYesNo | mbIconWarning) != idYes) {
                // Back to the dialog, at the name that was refused.
                start = chosen;
                startFilter = filter;
                continue;
            }
        }
        fileName_ = STRING(chosen);
        filterIndex_ = filter;
        // The folder is stored only for a path that has one, so the next dialog of this kind opens
        // there.
        const std::string folder = folderOf(chosen);
        if (!folder.empty()) Application::instance()->writeProfileString("lastDirectory", kind_.c_str(), STRING(folder));
        return true;
    }
}

// Falls back to an English question when the string resource is empty; the path follows after a
// blank line.
STRING FileDialog::overwriteQuestion(const std::string& path) {
    const STRING text = findString(overwriteQuestionId);
    std::string question = text.empty() ? std::string("The file already exists. Replace it?") : toFltk(text);
    question += "\n\n" + path;  // file names are UTF-8 already
    return fromFltk(question.c_str());
}

}  // namespace paneo
