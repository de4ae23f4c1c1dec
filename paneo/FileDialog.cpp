#include "paneo/FileDialog.h"

#include <FL/Fl_Native_File_Chooser.H>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sys/stat.h>

#include "paneo/Application.h"
#include "paneo/Gui.h"
#include "paneo/Text.h"

namespace paneo {
namespace {

struct Answer {
    std::string path;
    int filter;
};
std::deque<Answer> answers;

bool isFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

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

std::string FileDialog::rememberedFolder(const std::string& kind) {
    return Application::instance()->getProfileString("lastDirectory", kind.c_str()).str();
}

std::string FileDialog::toFltkFilter(const STRING& filter) {
    const std::string text = toFltk(filter);
    const size_t bar = text.find('|');
    const std::string description = bar == std::string::npos ? text : text.substr(0, bar);
    std::string patterns = bar == std::string::npos ? std::string("*") : text.substr(bar + 1);
    if (patterns.find(';') != std::string::npos) {
        for (char& c : patterns) {
            if (c == ';') c = ',';
        }
        patterns = "{" + patterns + "}";
    }
    return description + "\t" + patterns;
}

std::string FileDialog::withExtension(const std::string& name, const std::string& extension) {
    if (extension.empty() || name.empty()) return name;
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
    return stem + "." + extension;
}

bool FileDialog::execute(CallbackWindow*) {
    std::string chosen;
    int filter = filterIndex_;
    if (!answers.empty()) {
        const Answer answer = answers.front();
        answers.pop_front();
        if (answer.path.empty()) return false;
        chosen = answer.path;
        filter = answer.filter;
    } else {
        Fl_Native_File_Chooser chooser(isSave() ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                                                : Fl_Native_File_Chooser::BROWSE_FILE);
        const STRING title = title_.empty() ? findString(titleId_) : title_;
        const std::string titleText = toFltk(title);
        chooser.title(titleText.c_str());
        std::string filters;
        for (int id : filterIds_) {
            if (!filters.empty()) filters += "\n";
            filters += toFltkFilter(findString(id));
        }
        if (!filters.empty()) chooser.filter(filters.c_str());
        if (filterIndex_ >= 1 && filterIndex_ <= static_cast<int>(filterIds_.size())) chooser.filter_value(filterIndex_ - 1);
        const std::string start = fileName_.str();
        std::string folder = folderOf(start);
        if (!isFolder(folder)) folder = rememberedFolder(kind_);
        if (!isFolder(folder)) folder = musicFolder();
        chooser.directory(folder.c_str());
        const size_t slash = start.find_last_of('/');
        const std::string preset = slash == std::string::npos ? start : start.substr(slash + 1);
        if (!preset.empty()) chooser.preset_file(preset.c_str());
        chooser.options(isSave() ? (Fl_Native_File_Chooser::SAVEAS_CONFIRM | Fl_Native_File_Chooser::NEW_FOLDER)
                                 : Fl_Native_File_Chooser::NO_OPTIONS);
        if (chooser.show() != 0 || !chooser.filename() || !*chooser.filename()) return false;
        chosen = chooser.filename();
        filter = chooser.filter_value() + 1;
    }
    if (filter < 1) filter = 1;
    if (isSave() && filter <= static_cast<int>(extensions_.size())) chosen = withExtension(chosen, extensions_[filter - 1]);
    if (mustExist()) {
        struct stat info;
        if (::stat(chosen.c_str(), &info) != 0) return false;
    }
    fileName_ = STRING(chosen);
    filterIndex_ = filter;
    const std::string folder = folderOf(chosen);
    if (!folder.empty()) Application::instance()->writeProfileString("lastDirectory", kind_.c_str(), STRING(folder));
    return true;
}

}  // namespace paneo
