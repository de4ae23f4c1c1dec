// The file dialogs (FLTK's native file chooser): a title and filters taken from GUI strings by id,
// one default extension per filter, and the folder last used for a kind of file remembered in the
// settings (section "lastDirectory", value named after the kind; the system uses "My Music").
// Without a remembered folder they start in the user's music folder (XDG_MUSIC_DIR, else ~/Music,
// else ~). A filter text is "Description|pattern" with patterns separated by ";", e.g.
// "MIDI files (*.mid)|*.mid;*.midi". Window thread only.
#pragma once

#include <string>
#include <vector>

#include "paneo/Window.h"

namespace paneo {

class FileDialog : public BasicWindow {
public:
    FileDialog(int titleId, std::vector<int> filterIds, std::vector<std::string> defaultExtensions,
               std::string folderKind = "My Music");

    // The start name (a full path starts in its folder); afterwards the chosen file.
    void setFileName(const STRING& name) { fileName_ = name; }
    const STRING& fileName() const { return fileName_; }
    // The filter chosen, from 1.
    int filterIndex() const { return filterIndex_; }
    void setFilterIndex(int index) { filterIndex_ = index; }
    // Title override (else the GUI string of titleId).
    void setTitle(const STRING& title) { title_ = title; }

    // Shows the dialog; true when the user chose a file (fileName and filterIndex then hold it).
    bool execute(CallbackWindow* owner = nullptr);

    // Tests: the next dialog answers with this path and filter (from 1) without showing itself; an
    // empty path answers Cancel.
    static void answerNext(const std::string& path, int filterIndex = 1);

    static std::string musicFolder();
    // The remembered folder of a kind, empty when none.
    static std::string rememberedFolder(const std::string& kind);

    // "Description|pattern;pattern" to FLTK's "Description\t{pattern,pattern}".
    static std::string toFltkFilter(const STRING& filter);
    // Replaces or appends the extension of name (no dot in extension).
    static std::string withExtension(const std::string& name, const std::string& extension);

protected:
    Fl_Widget* createWidget(Fl_Group*) override { return nullptr; }
    virtual bool isSave() const = 0;
    virtual bool mustExist() const { return false; }

private:
    int titleId_;
    std::vector<int> filterIds_;
    std::vector<std::string> extensions_;
    std::string kind_;
    STRING fileName_;
    STRING title_;
    int filterIndex_ = 1;
};

class OpenFileDialog : public FileDialog {
public:
    using FileDialog::FileDialog;

protected:
    bool isSave() const override { return false; }
    bool mustExist() const override { return true; }
};

// Asks before overwriting; the typed name gets the extension of the chosen filter.
class SaveFileAsDialog : public FileDialog {
public:
    using FileDialog::FileDialog;

protected:
    bool isSave() const override { return true; }
};

}  // namespace paneo
