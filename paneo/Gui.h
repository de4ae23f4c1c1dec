// Forms and interface texts from the GUI definition file (an XML document read once and kept for
// the whole run): loadGuiDefinition, findForm, findString with its cache, and buildWindow, which
// builds a window from its form: controls from `child` elements, layout managers, binding, and
// handleCreate. Window thread only.
#pragma once

#include <string>
#include <vector>

#include "foundation/String.h"
#include "paneo/Window.h"

namespace tix::xml {
class Element;
}

namespace paneo {

using tix::STRING;

// Loads the definition at the first need: "<application>.<language>.gui", then "<application>.gui",
// each looked for in the current folder, beside the executable and in ../share/sonolux/ relative
// to the executable. True when a document is loaded.
bool loadGuiDefinition();
// The candidate paths in lookup order (for the current application name and language).
std::vector<std::string> guiDefinitionCandidates();
// Uses this file instead (tests, tools); clears the string cache. False when it cannot be read.
bool loadGuiDefinitionFile(const std::string& path);
// Forgets the loaded document and the string cache; the next need loads again.
void resetGuiDefinition();
// The path of the loaded file, empty when none.
const std::string& guiDefinitionPath();

// The first definition of a kind whose attribute equals value: kind "form" (under `forms`, by
// `name`), "frame"/"scroller" (under `frames`), "menu" (under `menus`); any other kind throws
// LibraryException "Don't know container type". Strings use findString.
tix::xml::Element* findDefinition(const STRING& kind, const STRING& value);
tix::xml::Element* findForm(const STRING& name);

// The interface text of an id (its `caption`), empty when there is none. Strings inside a group
// with a `form` attribute belong to that form's help and are not found here. Asked-for ids, also
// those without text, are cached: the document is searched once per id.
STRING findString(int id);
// The help text of a control of a form: the string with the control's id in a group of the
// strings whose `form` attribute names the form, else findString (texts of no particular form).
// Empty when there is none or id is negative. Cached like findString.
STRING findHelpText(const STRING& formName, int id);
// How many times findString searched the document (tests).
size_t stringDocumentLookups();

// Builds window from its form: attributes, creation centred over owner (owner becomes the parent
// that results 2 and 3 forward to; ownership is not transferred), children, layout, bindControls,
// notifications, handleCreate. False when there is no such form or the window cannot be created.
// Errors in the definition (an unknown control type, a non-numeric number) throw.
bool buildWindow(CallbackWindow* window, CallbackWindow* owner, const STRING& formName);

// --- pieces of the build, exposed for tests ---
// The control object for a `type` value (case-insensitive); throws LibraryException
// "Unkown item type: " followed by the kind.
BasicWindow* createControl(const STRING& kind);
// Background by name (case-insensitive; unknown: Default); red/green/blue for "Select".
Background parseBackground(const STRING& name, int red, int green, int blue);
// The font of a font text ("face;height;width;escapement;orientation;weight;italic;...").
WindowFont parseFont(const STRING& text);

}  // namespace paneo
