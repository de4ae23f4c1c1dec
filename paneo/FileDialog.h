// The file dialogs (FLTK's file chooser): a title and filters taken from GUI strings by id, one
// default extension per filter, and the folder last used for a kind of file remembered in the
// settings (section "lastDirectory", value named after the kind; the system uses "My Music").
// Without a remembered folder they start in the user's music folder (XDG_MUSIC_DIR, else ~/Music,
// else ~). A filter text is "Description|pattern" with patterns separated by ";", e.g.
// "MIDI files (*.mid)|*.mid;*.midi"; the type list shows it as "MIDI files (*.mid, *.midi)".
// Window thread only.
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
    // A save's name is settled by finalName before the overwrite question.
    bool execute(CallbackWindow* owner = nullptr);

    // Tests: the next showing of the chooser answers with this path and filter (from 1) as if they
    // had been typed and chosen, without showing itself; the final name and the overwrite question
    // follow as for a typed name. An empty path answers Cancel.
    static void answerNext(const std::string& path, int filterIndex = 1);
    // Tests: answers queued and not used yet; clearAnswers drops them.
    static size_t pendingAnswers();
    static void clearAnswers();

    static std::string musicFolder();
    // The remembered folder of a kind, empty when none.
    static std::string rememberedFolder(const std::string& kind);

    // GUI string: the question before a save replaces an existing file (the path follows it).
    static constexpr int overwriteQuestionId = 513;

    // "MIDI files (*.mid)|*.mid;*.midi" as the type list shows it: "MIDI files (*.mid, *.midi)".
    static std::string readableFilter(const STRING& filter);
    // The extensions a filter names ("*.mid;*.midi": mid, midi), in lower case.
    static std::vector<std::string> filterExtensions(const STRING& filter);
    // Replaces or appends the extension of name (no dot in extension).
    static std::string withExtension(const std::string& name, const std::string& extension);

    // The name a save writes for a typed name with filter (from 1): a name ending in an extension
    // of one of the dialog's types keeps it and filter becomes that type; any other name gets the
    // extension of the chosen filter.
    std::string finalName(const std::string& typed, int& filter) const;
    // The overwrite question for a path.
    static STRING overwriteQuestion(const std::string& path);

protected:
    Fl_Widget* createWidget(Fl_Group*) override { return nullptr; }
    virtual bool isSave() const = 0;
    virtual bool mustExist() const { return false; }

private:
    // One showing of the chooser (or the next test answer): the typed name and the filter.
    bool ask(std::string& chosen, int& filter, const std::string& start, int startFilter);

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

// Asks before overwriting the file that will be written (the final name, below); No goes back to
// the dialog.
class SaveFileAsDialog : public FileDialog {
public:
    using FileDialog::FileDialog;

protected:
    bool isSave() const override { return true; }
};

}  // namespace paneo
