// Makes the desktop know the workbench and its documents, per user:
//  - $XDG_DATA_HOME/applications/<application>.desktop: the launcher; it opens the program's own
//    documents (.mset, .drum, .loop) by their MIME types;
//  - $XDG_DATA_HOME/mime/packages/<application>.xml: those three MIME types with their globs;
//  - $XDG_CONFIG_HOME/mimeapps.list, [Added Associations]: the launcher appended for audio/midi,
//    so file managers offer "Open with" the workbench for MIDI files. Nothing is ever written to
//    [Default Applications], and the launcher does not name audio/midi itself (desktops fall back
//    to any launcher that names a type), so whatever opens MIDI files stays the default.
// Only a copy run from its build tree does this (runsFromBuildTree); an installed copy brings static
// files of its own. The launcher and the MIME package carry buildTreeMark, and a file of the same
// name without it (an installed copy's, e.g. under an install prefix of ~/.local) is never replaced.
// Each file is written (atomically) only when its content differs; the desktop and MIME caches are
// refreshed with update-desktop-database and update-mime-database when those tools are installed
// and something changed. Folders that cannot be written are skipped without complaint.
// XDG_DATA_HOME defaults to ~/.local/share, XDG_CONFIG_HOME to ~/.config. Any thread; touches only
// files and child processes.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct DocumentType {
    const char* mimeType;
    const char* glob;          // "*.mset"
    const char* comment;       // English description
    const char* commentGerman;
    const char* rootElement;   // XML root for XML documents, else null
};
// The program's own document types (settings, drum patterns, loop lists).
const std::vector<DocumentType>& documentTypes();

// Marks the files a build-tree copy writes (a key of the launcher, a comment of the MIME package).
inline constexpr const char* buildTreeMark = "X-Sonolux-Build-Tree";

// True when executable lies in buildFolder (both resolved through symbolic links).
bool runsFromBuildTree(const std::string& executable, const std::string& buildFolder);

// The launcher's text for an executable path (quoted as the desktop entry format requires), with
// buildTreeMark; its icon is the SVG beside the executable when there is one.
std::string desktopEntryText(const std::string& executable);
// The shared-mime-info package with documentTypes(), as an installed copy ships it.
std::string mimePackageText();
// The same with buildTreeMark, as a build-tree copy writes it.
std::string markedMimePackageText();
// mimeapps.list text with desktopId appended to mimeType's line in [Added Associations] (the
// section and line are created when missing); every other byte stays as it was. Unchanged when
// desktopId is listed already.
std::string withAddedAssociation(const std::string& mimeappsText, const std::string& mimeType,
                                 const std::string& desktopId);

struct DesktopIntegrationReport {
    std::vector<std::string> written;  // files replaced or created
    std::vector<std::string> skipped;  // files that could not be written (read-only folders)
    std::vector<std::string> foreign;  // files without buildTreeMark (an installed copy's): left alone
    bool desktopDatabaseRefreshed = false;
    bool mimeDatabaseRefreshed = false;
};

// Installs or updates the three files. dataHome / configHome empty: from the environment.
DesktopIntegrationReport installDesktopIntegration(const std::string& applicationName, const std::string& executable,
                                                   const std::string& dataHome = {},
                                                   const std::string& configHome = {});

// $XDG_DATA_HOME or ~/.local/share; $XDG_CONFIG_HOME or ~/.config (empty when HOME is unknown).
std::string userDataHome();
std::string userConfigHome();

}  // namespace platform
