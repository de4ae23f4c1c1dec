/*
 * Installs a per-user launcher, a MIME type package and a file association for the program under
 * the XDG folders. installDesktopIntegration writes the desktop entry and the MIME package through
 * writeIfChanged, which leaves identical files alone and will not touch files lacking
 * buildTreeMark. It then runs the desktop and MIME database tools only for files it actually
 * wrote. The audio/midi association in mimeapps.list is merged by withAddedAssociation and added
 * only once the launcher exists. Each outcome goes into a DesktopIntegrationReport instead of
 * stopping the run.
 */
#include "platform/DesktopIntegration.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/AtomicFile.h"

extern char** environ;

namespace platform {

namespace {

// HOME counts only when it is absolute. Otherwise no folder is known and callers get an empty
// string.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? std::string(home) : std::string();
}

// With XDG_DATA_HOME unset and HOME=/home/u, userDataHome gives "/home/u/.local/share". Without a
// usable HOME the result is empty.
std::string fromEnvironment(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    // Only an absolute path counts; a relative value falls back to the default folder.
    if (value && value[0] == '/') return value;
    const std::string home = homeFolder();
    return home.empty() ? home : home + underHome;
}

// Returns false only when the file cannot be opened, so a missing file and an unreadable one look
// the same.
bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Creates missing parents first by recursion, each with mode 0755. An existing path succeeds only
// if it is a folder. EEXIST is accepted in case the folder appears between the stat and the mkdir.
bool makeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash))) return false;
    return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

enum class Update { unchanged, written, failed, foreign };

// mark: a file that exists without it belongs to someone else and stays as it is.
Update writeIfChanged(const std::string& path, const std::string& text, const char* mark = nullptr) {
    std::string old;
    const bool exists = readFile(path, old);
    // Comparing first avoids rewriting an identical file, so the caller sees unchanged and skips
    // refreshing the databases.
    if (exists && old == text) return Update::unchanged;
    if (exists && mark && old.find(mark) == std::string::npos) return Update::foreign;
    const size_t slash = path.find_last_of('/');
    // The folder part is everything before the last slash. A false result from the atomic write
    // counts as failed.
    if (!makeFolders(path.substr(0, slash))) return Update::failed;
    return tix::tryWriteFileAtomically(path, text) ? Update::written : Update::failed;
}

void note(DesktopIntegrationReport& report, const std::string& path, Update update) {
    if (update == Update::written) report.written.push_back(path);
    if (update == Update::failed) report.skipped.push_back(path);
    if (update == Update::foreign) report.foreign.push_back(path);
}

// Each PATH entry is tried for an executable of that name. An unset PATH falls back to a fixed
// list of folders, and empty entries are skipped instead of meaning the current folder.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Runs a tool quietly and waits for it; true when it exited with 0.
bool runTool(const std::vector<std::string>& command) {
    // A tool that is not on the path counts as failed without spawning, so a missing database tool
    // only leaves its refresh flag false.
    if (!onPath(command.front())) return false;
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams go to /dev/null, so the tool prints nothing into the program's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    // waitpid is retried when a signal interrupts it. Any other failure counts as the tool
    // failing, as does a signal death or a nonzero exit.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One argument of an Exec line: quoted, with the characters the quoting rules reserve escaped,
// then escaped once more as a desktop entry string value.
std::string execArgument(const std::string& argument) {
    // For example, a$b%c becomes "a\$b%%c" in the first pass. It then becomes "a\\$b%%c" as the
    // string value, since each backslash is doubled.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '\n') value += "\\n";
        else value += c;
    }
    return value;
}

// Escapes the characters that would break element text or a double-quoted attribute. Apostrophes
// pass unchanged.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Carriage returns are trimmed too, so lines from a file with CRLF endings compare equal to their
// plain form.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Built once on first use. A null root element marks the one type that is not XML, and
// mimePackageText relies on that.
const std::vector<DocumentType>& documentTypes() {
    static const std::vector<DocumentType> types{
        {"application/x-sonolux-settings", "*.mset", "Sonolux settings", "Sonolux Einstellungen", "MIDI_SETTINGS"},
        {"application/x-sonolux-drum-patterns", "*.drum", "Sonolux drum patterns", "Sonolux Drum Patterns", nullptr},
        {"application/x-sonolux-loop", "*.loop", "Sonolux loops", "Sonolux Loops", "MIDI_LOOP"},
    };
    return types;
}

std::string userDataHome() { return fromEnvironment("XDG_DATA_HOME", "/.local/share"); }
std::string userConfigHome() { return fromEnvironment("XDG_CONFIG_HOME", "/.config"); }

// Compares the executable's folder with buildFolder after resolving links. An executable directly
// in / compares "/". A path that fails to resolve gives false.
bool runsFromBuildTree(const std::string& executable, const std::string& buildFolder) {
    const size_t slash = executable.find_last_of('/');
    if (slash == std::string::npos || buildFolder.empty()) return false;
    char* a = ::realpath(executable.substr(0, slash == 0 ? 1 : slash).c_str(), nullptr);
    char* b = ::realpath(buildFolder.c_str(), nullptr);
    const bool same = a && b && std::string(a) == std::string(b);
    std::free(a);
    std::free(b);
    return same;
}

std::string desktopEntryText(const std::string& executable) {
    const size_t slash = executable.find_last_of('/');
    // The icon is sonolux.svg beside the executable when that file is readable; otherwise it is a
    // generic theme icon name.
    const std::string svg = slash == std::string::npos ? std::string() : executable.substr(0, slash + 1) + "sonolux.svg";
    const bool ownIcon = !svg.empty() && ::access(svg.c_str(), R_OK) == 0;
    std::string mimeTypes;
    for (const DocumentType& t : documentTypes()) mimeTypes += std::string(t.mimeType) + ";";
    // %f passes one opened file to the program. The final key carries buildTreeMark, which
    // writeIfChanged later needs in order to treat the file as its own.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Sonolux\n"
           "GenericName=MIDI Workbench\n"
           "GenericName[de]=MIDI-Werkbank\n"
           "Comment=Play, record and edit MIDI songs, drum patterns and loops\n"
           "Comment[de]=MIDI-Songs, Drum Patterns und Loops abspielen, aufnehmen und bearbeiten\n"
           "Exec=" + execArgument(executable) + " %f\n"
           "TryExec=" + executable + "\n"
           "Icon=" + (ownIcon ? svg : std::string("audio-x-generic")) + "\n"
           "Terminal=false\n"
           "StartupNotify=false\n"
           "Categories=AudioVideo;Audio;Midi;\n"
           "MimeType=" + mimeTypes + "\n" + buildTreeMark + "=true\n";
}

std::string mimePackageText() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const DocumentType& t : documentTypes()) {
        text += "  <mime-type type=\"" + std::string(t.mimeType) + "\">\n";
        text += "    <comment>" + xmlEscaped(t.comment) + "</comment>\n";
        text += "    <comment xml:lang=\"de\">" + xmlEscaped(t.commentGerman) + "</comment>\n";
        // A drum pattern is a Standard MIDI File underneath; the others are XML documents.
        if (t.rootElement) {
            text += "    <sub-class-of type=\"application/xml\"/>\n";
            text += "    <root-XML localName=\"" + std::string(t.rootElement) + "\" namespaceURI=\"\"/>\n";
        } else {
            text += "    <sub-class-of type=\"audio/midi\"/>\n";
        }
        text += "    <glob pattern=\"" + std::string(t.glob) + "\"/>\n";
        text += "  </mime-type>\n";
    }
    text += "</mime-info>\n";
    return text;
}

// The mark is inserted right after the XML declaration, which must stay the first line.
std::string markedMimePackageText() {
    std::string text = mimePackageText();
    const size_t declarationEnd = text.find('\n') + 1;
    text.insert(declarationEnd, std::string("<!-- ") + buildTreeMark + ": written by a copy run from its build tree -->\n");
    return text;
}

// Returns the input unchanged when desktopId is already listed for mimeType. Otherwise it rebuilds
// the text line by line with a newline after each line. Lines outside the [Added Associations]
// section are kept as they are.
std::string withAddedAssociation(const std::string& mimeappsText, const std::string& mimeType,
                                 const std::string& desktopId) {
    std::vector<std::string> lines;
    {
        std::stringstream s(mimeappsText);
        for (std::string line; std::getline(s, line);) lines.push_back(line);
    }
    bool inSection = false;
    long sectionEnd = -1;  // index after the section's last non-empty line
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i]);
        // A later [Added Associations] header resets sectionEnd to just after itself.
        if (!line.empty() && line[0] == '[') {
            inSection = line == "[Added Associations]";
            if (inSection) sectionEnd = long(i) + 1;
            continue;
        }
        if (!inSection) continue;
        if (!line.empty() && line[0] != '#') sectionEnd = long(i) + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos || trimmed(line.substr(0, equals)) != mimeType) continue;
        std::string value = trimmed(line.substr(equals + 1));
        std::stringstream ids(value);
        for (std::string id; std::getline(ids, id, ';');) {
            if (trimmed(id) == desktopId) return mimeappsText;
        }
        // For example, "audio/midi=a.desktop" becomes "audio/midi=a.desktop;app.desktop;". The
        // rewritten line drops any blanks around the key.
        if (!value.empty() && value.back() != ';') value += ';';
        lines[i] = mimeType + "=" + value + desktopId + ";";
        sectionEnd = -2;  // done
        break;
    }
    const std::string entry = mimeType + "=" + desktopId + ";";
    // For example, lines "[Added Associations]" and "text/plain=a.desktop;" at indices 0 and 1
    // give sectionEnd 2. The new entry then goes before any trailing blank or comment lines.
    if (sectionEnd >= 0) {
        lines.insert(lines.begin() + sectionEnd, entry);
    } else if (sectionEnd == -1) {
        // A blank line separates the new section from earlier text that does not already end with
        // one.
        if (!lines.empty() && !trimmed(lines.back()).empty()) lines.push_back("");
        lines.push_back("[Added Associations]");
        lines.push_back(entry);
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

DesktopIntegrationReport installDesktopIntegration(const std::string& applicationName, const std::string& executable,
                                                   const std::string& dataHome, const std::string& configHome) {
    DesktopIntegrationReport report;
    // Empty arguments fall back to the XDG folders. If those are unknown as well, that part is
    // skipped.
    const std::string data = dataHome.empty() ? userDataHome() : dataHome;
    const std::string config = configHome.empty() ? userConfigHome() : configHome;
    const std::string desktopId = applicationName + ".desktop";
    bool launcherInstalled = false;
    if (!data.empty()) {
        const std::string applications = data + "/applications";
        const Update entry = writeIfChanged(applications + "/" + desktopId, desktopEntryText(executable), buildTreeMark);
        note(report, applications + "/" + desktopId, entry);
        // The launcher counts as present whether it was just written or was already identical.
        launcherInstalled = entry == Update::written || entry == Update::unchanged;
        const std::string mime = data + "/mime";
        const Update package =
            writeIfChanged(mime + "/packages/" + applicationName + ".xml", markedMimePackageText(), buildTreeMark);
        note(report, mime + "/packages/" + applicationName + ".xml", package);
        // The tools run only for a file that was actually written, so a repeated run with nothing
        // to change spawns nothing.
        if (entry == Update::written)
            report.desktopDatabaseRefreshed = runTool({"update-desktop-database", "-q", applications});
        if (package == Update::written) report.mimeDatabaseRefreshed = runTool({"update-mime-database", mime});
    }
    // The association names the launcher, so it is made only where the launcher exists.
    if (launcherInstalled && !config.empty()) {
        const std::string list = config + "/mimeapps.list";
        std::string old;
        // A missing list leaves old empty, so the new file holds just the section.
        readFile(list, old);
        const std::string text = withAddedAssociation(old, "audio/midi", desktopId);
        // No mark is passed, because this shared file also holds other programs' associations.
        if (text != old) note(report, list, writeIfChanged(list, text));
    }
    return report;
}

}  // namespace platform
