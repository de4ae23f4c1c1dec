/*
 * Loads a GUI definition XML file and builds windows and their controls from its forms, and looks
 * up GUI strings and help texts in it. The definition is searched for and loaded lazily by the
 * first lookup, only once until resetGuiDefinition, and kept with two result caches in one shared
 * GuiState. buildWindow finds a form, creates the window centred on its owner, and then calls
 * buildChildren and createChildControl recursively to create controls, layout managers and layout
 * data. It then lays out containers, sets tooltips from help texts and turns notifications back
 * on. String lookups go through findString or findHelpText, which cache what searchString finds
 * under the `strings` element.
 */
#include "paneo/Gui.h"

#include <FL/Enumerations.H>
#include <FL/Fl_Tooltip.H>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

#include "foundation/Convert.h"
#include "foundation/Exceptions.h"
#include "foundation/Xml.h"
#include "paneo/Application.h"
#include "paneo/ChildWindow.h"
#include "paneo/Controls.h"
#include "paneo/Layout.h"
#include "paneo/PopupWindow.h"
#include "paneo/Scale.h"
#include "platform/DataPath.h"

namespace paneo {
namespace {

using tix::xml::Element;

// Shared by every function here; root points into document, so the two are always reset together,
// and both caches also store empty results, so a missing id is searched only once.
struct GuiState {
    bool attempted = false;
    std::unique_ptr<tix::xml::Document> document;
    Element* root = nullptr;
    std::string path;
    std::map<int, STRING> cache;
    std::map<std::pair<std::string, int>, STRING> helpCache;
    // Counts every searchString call, including those made when no definition could be loaded.
    size_t lookups = 0;
};

// A function-local static, built on first use.
GuiState& state() {
    static GuiState s;
    return s;
}

// True only for a regular file; a directory or a missing path gives false.
bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An empty tag never matches; otherwise the comparison ignores case.
bool sameTag(const Element* e, const char* tag) {
    const STRING t = e->getTag();
    return !t.empty() && ::strcasecmp(t.c_str(), tag) == 0;
}

// The first element child of the document (the root of any name).
Element* rootElement(tix::xml::Document& document) {
    for (size_t i = 0; i < document.getNumObjects(); ++i) {
        Element* e = document.getElement(i);
        if (e && e->kind() == tix::xml::NodeKind::Any) return e;
    }
    // Null when the document holds no such child; loadGuiDefinitionFile treats that as a failed
    // load.
    return nullptr;
}

STRING attribute(const Element* e, const char* name) { return e->getAttribute(STRING(name)); }

// Strict unsigned decimal; a missing attribute is 0.
int unsignedAttribute(const Element* e, const char* name) {
    return static_cast<int>(tix::toUint32(attribute(e, name).c_str()));
}

// Signed decimal with a default for a missing attribute.
int signedAttribute(const Element* e, const char* name, int missing) {
    const STRING value = attribute(e, name);
    // An attribute written as an empty string also gets the default.
    if (value.empty()) return missing;
    return tix::toInt32(value.c_str(), 10);
}

// The `string` elements below container in document order. A group with a `form` attribute holds
// the texts of that form's controls only: its strings are collected when form names it and skipped
// otherwise (form empty), so a text written for one form never answers for another.
void findStrings(Element* container, const STRING& form, bool inForm, std::vector<Element*>& out) {
    for (size_t i = 0; i < container->getNumObjects(); ++i) {
        Element* e = container->getElement(i);
        if (!e || e->kind() != tix::xml::NodeKind::Any) continue;
        bool inside = inForm;
        if (e->getTag() != "string") {
            const STRING scope = e->getAttribute(STRING("form"));
            if (!scope.empty()) {
                // Example: with form "Main", a string at the top level is skipped and a string
                // inside a group with form="Main" is collected; with no form, that group is
                // skipped and the top-level string is collected.
                if (form.empty() || scope != form) continue;
                inside = true;
            }
            // A nested group without a form attribute passes on the scope of its enclosing group.
            findStrings(e, form, inside, out);
        } else if (form.empty() || inside) {
            out.push_back(e);
        }
    }
}

// The caption of the first string with this id: among the texts of form when form is given, else
// among the texts of no particular form.
STRING searchString(int id, const STRING& form = STRING()) {
    GuiState& s = state();
    // Counted before loading, so a lookup that fails because no definition exists still counts.
    ++s.lookups;
    if (!loadGuiDefinition()) return STRING();
    Element* strings = s.root->getElement(STRING("strings"));
    if (!strings) return STRING();
    // Ids are compared as text, the id attribute against the decimal text of id.
    const STRING wanted = tix::intToString(id);
    std::vector<Element*> all;
    findStrings(strings, form, false, all);
    // The first match in document order wins; later strings with the same id are never reached.
    for (Element* e : all) {
        if (e->getAttribute(STRING("id")) == wanted) return e->getAttribute(STRING("caption"));
    }
    return STRING();
}

// Each attribute applies only when present, and the bg_red, bg_green and bg_blue values default to
// 0.
void applyCommonAttributes(BasicWindow& window, const Element* e) {
    const STRING bg = attribute(e, "bgColor");
    if (!bg.empty()) {
        const Background background =
            parseBackground(bg, signedAttribute(e, "bg_red", 0), signedAttribute(e, "bg_green", 0),
                            signedAttribute(e, "bg_blue", 0));
        // A background name that parseBackground does not know leaves the window's background
        // unchanged.
        if (background.isSet()) window.setBackground(background);
    }
    const STRING font = attribute(e, "font");
    if (!font.empty()) window.setFont(parseFont(font));
    const STRING id = attribute(e, "id");
    if (!id.empty()) window.setId(tix::toInt32(id.c_str(), 10));
}

// Width and height are at least 1, so a zero or negative span becomes 1; only the paddings are
// scaled, while positions, spans and grow factors stay in grid units.
std::unique_ptr<LayoutData> readLayoutData(const Element* e) {
    auto d = std::make_unique<LayoutData>();
    d->x = signedAttribute(e, "x", 0);
    d->y = signedAttribute(e, "y", 0);
    d->width = std::max(1, signedAttribute(e, "width", 1));
    d->height = std::max(1, signedAttribute(e, "height", 1));
    d->growWidth = signedAttribute(e, "growWidth", 0);
    d->growHeight = signedAttribute(e, "growHeight", 0);
    d->paddingLeft = scaled(signedAttribute(e, "paddingLeft", 0));
    d->paddingRight = scaled(signedAttribute(e, "paddingRight", 0));
    d->paddingTop = scaled(signedAttribute(e, "paddingTop", 0));
    d->paddingBottom = scaled(signedAttribute(e, "paddingBottom", 0));
    d->attachment = signedAttribute(e, "attachment", 0);
    return d;
}

void buildChildren(BasicWindow& container, const Element* definition, bool allowControls);

void createChildControl(BasicWindow& container, const Element* e) {
    // Missing coordinates are 0; they are in unscaled units and are scaled only in the call to
    // move.
    const int x = unsignedAttribute(e, "x");
    const int y = unsignedAttribute(e, "y");
    const int width = unsignedAttribute(e, "width");
    const int height = unsignedAttribute(e, "height");
    const STRING caption = attribute(e, "caption");
    const STRING type = attribute(e, "type");
    const STRING styleText = attribute(e, "style");

    // An unknown type throws from createControl, which stops the build of the whole form.
    std::unique_ptr<BasicWindow> control(createControl(type));
    applyCommonAttributes(*control, e);
    control->move(scaled(x), scaled(y), scaled(width), scaled(height));
    control->setText(caption);
    // Without a style attribute, the default style is added to the control's own bits; an explicit
    // style replaces them, except wsChild, and always gets wsChild and wsVisible.
    if (styleText.empty()) control->setStyle(kDefaultControlStyle | control->getStyle());
    else control->setStyle(tix::toUint32(styleText.c_str()) | wsChild | wsVisible | (control->getStyle() & wsChild));
    // When create fails, the unique_ptr deletes the control, and its children, items and grid size
    // are never read.
    if (!control->create(&container)) return;
    BasicWindow* created = control.release();  // the container owns it now

    // A bitmap button's picture is "<name>.bmp" next to the GUI definition, e.g. /data/app.gui
    // with name "play" gives /data/play.bmp; with no slash in the path the folder is ".", and a
    // missing name or file gives an empty path.
    if (auto* button = dynamic_cast<PushButton*>(created); button && (button->getStyle() & wsBitmap)) {
        const STRING name = attribute(e, "name");
        const std::string& gui = guiDefinitionPath();
        const size_t slash = gui.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : gui.substr(0, slash);
        const std::string file = folder + "/" + name.str() + ".bmp";
        button->setBitmapFile(!name.empty() && fileExists(file) ? file : std::string());
    }

    // For a control that is not a container, only its `layout` element is applied, which gives its
    // own layout data.
    buildChildren(*created, e, created->isContainer());

    // The items of every `items` element are added in document order.
    if (auto* list = dynamic_cast<ListControl*>(created)) {
        for (size_t i = 0; i < e->getNumObjects(); ++i) {
            const Element* items = e->getElement(i);
            if (!items || !sameTag(items, "items")) continue;
            for (size_t k = 0; k < items->getNumObjects(); ++k) {
                const Element* item = items->getElement(k);
                if (!item || !sameTag(item, "item")) continue;
                // The entry is the item's text content.
                STRING text;
                for (size_t t = 0; t < item->getNumObjects(); ++t) {
                    // Only text children count, so markup nested inside an item is dropped.
                    if (auto* pc = dynamic_cast<const tix::xml::XmlText*>(item->getElement(t))) text.append(pc->getText());
                }
                list->addString(text);
            }
        }
    }
    if (auto* grid = dynamic_cast<GridViewer*>(created)) {
        // A missing numCols or numRows gives 0.
        grid->setSize(unsignedAttribute(e, "numCols"), unsignedAttribute(e, "numRows"));
    }
}

// A `layout` element is applied even when controls are not allowed, and it sets the layout data of
// the container itself, not of a child.
void buildChildren(BasicWindow& container, const Element* definition, bool allowControls) {
    for (size_t i = 0; i < definition->getNumObjects(); ++i) {
        const Element* e = definition->getElement(i);
        if (!e || e->kind() != tix::xml::NodeKind::Any) continue;
        if (allowControls && sameTag(e, "child")) {
            createChildControl(container, e);
        } else if (allowControls && sameTag(e, "layoutManager")) {
            const Margins margins{scaled(signedAttribute(e, "marginLeft", 0)), scaled(signedAttribute(e, "marginRight", 0)),
                                  scaled(signedAttribute(e, "marginTop", 0)),
                                  scaled(signedAttribute(e, "marginBottom", 0))};
            const STRING type = attribute(e, "type");
            // The container's scrolling flag is passed on, so a scrolling frame gets a manager
            // built for scrolling.
            container.setLayoutManager(LayoutManager::create(type.view(), margins, container.isScrolling()));
        } else if (sameTag(e, "layout")) {
            container.setLayoutData(readLayoutData(e));
        }
    }
}

// Depth first over the whole tree below window, not including window itself.
void enableNotificationsBelow(BasicWindow& window) {
    for (BasicWindow* child : window.childWindows()) {
        if (auto* cw = dynamic_cast<CallbackWindow*>(child)) cw->enableNotifications(true);
        enableNotificationsBelow(*child);
    }
}

void disableNotificationsBelow(BasicWindow& window) {
    for (BasicWindow* child : window.childWindows()) {
        if (auto* cw = dynamic_cast<CallbackWindow*>(child)) cw->enableNotifications(false);
        disableNotificationsBelow(*child);
    }
}

// A parent lays out its children before the recursion reaches a child container, so each container
// arranges its own children only after it has been placed.
void layoutContainers(BasicWindow& window) {
    window.layoutChildren();
    for (BasicWindow* child : window.childWindows()) {
        if (child->isContainer()) layoutContainers(*child);
    }
}

// Every control with a help text shows it as its tooltip. A container that holds controls gets
// none: FLTK would show a container's tip over each of its children that has no tip of its own.
void applyHelpTips(BasicWindow& container, const STRING& form) {
    for (BasicWindow* child : container.childWindows()) {
        // A container with no children is treated like a control and gets its own tip; a control
        // with a negative id gets an empty tip.
        if (child->isContainer() && !child->childWindows().empty()) applyHelpTips(*child, form);
        else child->setToolTip(findHelpText(form, child->getId()));
    }
}

}  // namespace

// The language-specific name comes first: for application "paneo" and language "de", every
// candidate for "paneo.de.gui" comes before those for "paneo.gui".
std::vector<std::string> guiDefinitionCandidates() {
    Application* app = Application::instance();
    const std::string name = app->applicationName().str();
    std::vector<std::string> candidates;
    for (const std::string& file : {name + "." + app->language().str() + ".gui", name + ".gui"}) {
        for (std::string& c : platform::dataFileCandidates(file, app->executableFolder()))
            candidates.push_back(std::move(c));
    }
    return candidates;
}

// Everything is cleared first, so a failed load leaves no definition behind, and attempted stops
// loadGuiDefinition from searching again; the lookup counter is kept.
bool loadGuiDefinitionFile(const std::string& path) {
    GuiState& s = state();
    s.attempted = true;
    s.document.reset();
    s.root = nullptr;
    s.path.clear();
    s.cache.clear();
    s.helpCache.clear();
    if (!fileExists(path)) return false;
    try {
        s.document = tix::xml::readXmlFile(STRING(path));
    } catch (const tix::LibraryException&) {
        return false;
    }
    s.root = s.document ? rootElement(*s.document) : nullptr;
    // A document without a root element is dropped, so root and document stay either both set or
    // both empty.
    if (!s.root) {
        s.document.reset();
        return false;
    }
    s.path = path;
    return true;
}

bool loadGuiDefinition() {
    GuiState& s = state();
    // After the first attempt the earlier result is returned without touching the disk.
    if (s.attempted) return s.root != nullptr;
    s.attempted = true;
    for (const std::string& candidate : guiDefinitionCandidates()) {
        // The first candidate that exists is the only one tried; if it fails to parse, no later
        // candidate is tried.
        if (fileExists(candidate)) return loadGuiDefinitionFile(candidate);
    }
    return false;
}

// Unlike loadGuiDefinitionFile, this clears attempted and zeroes the lookup counter, so the next
// lookup searches the candidates again.
void resetGuiDefinition() {
    GuiState& s = state();
    s.attempted = false;
    s.document.reset();
    s.root = nullptr;
    s.path.clear();
    s.cache.clear();
    s.helpCache.clear();
    s.lookups = 0;
}

const std::string& guiDefinitionPath() { return state().path; }

// The kind is matched to its container while ignoring case, but the tags below are compared with
// kind exactly as given. Frames and scrollers share the "frames" container, and strings are found
// by id rather than name. An unknown kind throws before anything is loaded.
Element* findDefinition(const STRING& kind, const STRING& value) {
    const char* containerName = nullptr;
    const char* attributeName = "name";
    if (kind.equalsIgnoreCase(STRING("form"))) containerName = "forms";
    else if (kind.equalsIgnoreCase(STRING("frame")) || kind.equalsIgnoreCase(STRING("scroller"))) containerName = "frames";
    else if (kind.equalsIgnoreCase(STRING("menu"))) containerName = "menus";
    else if (kind.equalsIgnoreCase(STRING("string"))) {
        containerName = "strings";
        attributeName = "id";
    } else {
        throw tix::LibraryException("Don't know container type");
    }
    if (!loadGuiDefinition()) return nullptr;
    Element* container = state().root->getElement(STRING(containerName));
    if (!container) return nullptr;
    // Only the direct children of the container are searched; the first match wins.
    for (size_t i = 0; i < container->getNumObjects(); ++i) {
        Element* e = container->getElement(i);
        if (e && e->getTag() == kind && e->getAttribute(STRING(attributeName)) == value) return e;
    }
    return nullptr;
}

Element* findForm(const STRING& name) { return findDefinition(STRING("form"), name); }

// A resource string from the application takes precedence over the definition; the result is
// cached even when it is empty.
STRING findString(int id) {
    GuiState& s = state();
    auto it = s.cache.find(id);
    if (it != s.cache.end()) return it->second;
    STRING text;
    if (!Application::instance()->resourceString(id, text)) text = searchString(id);
    s.cache.emplace(id, text);
    return text;
}

STRING findHelpText(const STRING& formName, int id) {
    // Negative ids have no help text, and nothing is cached for them.
    if (id < 0) return STRING();
    GuiState& s = state();
    const auto key = std::make_pair(formName.str(), id);
    auto it = s.helpCache.find(key);
    if (it != s.helpCache.end()) return it->second;
    STRING text;
    // The form-specific text comes first; when it is empty, the general string for the id is used,
    // e.g. form "Main" and id 12 fall back to findString(12).
    if (!formName.empty()) text = searchString(id, formName);
    if (text.empty()) text = findString(id);
    s.helpCache.emplace(key, text);
    return text;
}

// Cache hits do not increase this count, so it shows how often the definition itself was searched.
size_t stringDocumentLookups() { return state().lookups; }

// Names match while ignoring case; the caller owns the returned control.
BasicWindow* createControl(const STRING& kind) {
    struct Maker {
        const char* name;
        BasicWindow* (*make)();
    };
    static const Maker makers[] = {
        {"Label", [] { return static_cast<BasicWindow*>(new Label()); }},
        {"PushButton", [] { return static_cast<BasicWindow*>(new PushButton()); }},
        {"CheckBox", [] { return static_cast<BasicWindow*>(new CheckBox()); }},
        {"GroupBox", [] { return static_cast<BasicWindow*>(new GroupBox()); }},
        {"RadioButton", [] { return static_cast<BasicWindow*>(new RadioButton()); }},
        {"EditControl", [] { return static_cast<BasicWindow*>(new EditControl()); }},
        {"MemoControl", [] { return static_cast<BasicWindow*>(new MemoControl()); }},
        {"FrameChild", [] { return static_cast<BasicWindow*>(new FrameChild()); }},
        {"ScrollFrame", [] { return static_cast<BasicWindow*>(new ScrollFrame()); }},
        {"ComboBox", [] { return static_cast<BasicWindow*>(new ComboBox()); }},
        {"TreeView", [] { return static_cast<BasicWindow*>(new TreeView()); }},
        {"TrackBar", [] { return static_cast<BasicWindow*>(new TrackBar()); }},
        {"ScrollBar", [] { return static_cast<BasicWindow*>(new ScrollBar()); }},
        {"UpDownButton", [] { return static_cast<BasicWindow*>(new UpDownButton()); }},
        {"ListBox", [] { return static_cast<BasicWindow*>(new ListBox()); }},
        {"XMLeditorChild", [] { return static_cast<BasicWindow*>(new XMLeditorChild()); }},
        {"GridViewer", [] { return static_cast<BasicWindow*>(new GridViewer()); }},
    };
    for (const Maker& m : makers) {
        if (::strcasecmp(kind.c_str(), m.name) == 0) return m.make();
    }
    const STRING message = STRING("Unkown item type: ") + kind;
    throw tix::LibraryException(message.c_str());
}

// The position of the name in the table decides the kind: 0 (also used for unknown names) leaves
// the background unset; 1 to 6 are stock brushes 0 to 5, e.g. "GRAY_BRUSH" gives Stock 2; the
// names that follow are system colours from 0, e.g. "COLOR_SCROLLBAR" gives SystemColor 0; the
// last entry, "Select", is a solid colour.
Background parseBackground(const STRING& name, int red, int green, int blue) {
    static const char* const names[] = {
        "Default",          "WHITE_BRUSH",     "LTGRAY_BRUSH",      "GRAY_BRUSH",
        "DKGRAY_BRUSH",     "BLACK_BRUSH",     "NULL_BRUSH",        "COLOR_SCROLLBAR",
        "COLOR_BACKGROUND", "COLOR_ACTIVECAPTION", "COLOR_INACTIVECAPTION", "COLOR_MENU",
        "COLOR_WINDOW ",    "COLOR_WINDOWFRAME", "COLOR_MENUTEXT",  "COLOR_WINDOWTEXT",
        "COLOR_CAPTIONTEXT", "COLOR_ACTIVEBORDER", "COLOR_INACTIVEBORDER", "COLOR_APPWORKSPACE",
        "COLOR_HIGHLIGHT",  "COLOR_HIGHLIGHTTEXT", "COLOR_BTNFACE",  "COLOR_BTNSHADOW",
        "COLOR_GRAYTEXT",   "COLOR_BTNTEXT",   "COLOR_INACTIVECAPTIONTEXT", "COLOR_BTNHIGHLIGHT",
        "Select",
    };
    const int count = static_cast<int>(sizeof names / sizeof names[0]);
    int index = 0;
    for (int i = 0; i < count; ++i) {
        if (name.equalsIgnoreCase(STRING(names[i]))) {
            index = i;
            break;
        }
    }
    Background bg;
    if (index == 0) return bg;
    if (index <= 6) {
        bg.kind = Background::Stock;
        bg.index = index - 1;
    } else if (index < count - 1) {
        bg.kind = Background::SystemColor;
        bg.index = index - 7;
    } else {
        bg.kind = Background::Solid;
        // Each channel is clamped, e.g. red 300 becomes 255 and -5 becomes 0.
        bg.red = static_cast<uint8_t>(std::clamp(red, 0, 255));
        bg.green = static_cast<uint8_t>(std::clamp(green, 0, 255));
        bg.blue = static_cast<uint8_t>(std::clamp(blue, 0, 255));
    }
    return bg;
}

// The fields are separated by ';': 0 is the face, 1 the height, 5 the weight and 6 the italic
// flag. For example, "Courier New;-12;0;0;0;700;1" gives FL_COURIER plus bold and italic, with
// size scaled(12).
WindowFont parseFont(const STRING& text) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.str()) {
        if (c == ';') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is always pushed, so fields[0] exists even for empty text, and missing fields
    // read as 0.
    fields.push_back(field);
    auto number = [&fields](size_t i) { return i < fields.size() ? std::atoi(fields[i].c_str()) : 0; };
    std::string face = fields[0].substr(0, 31);
    for (char& c : face) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int flFace = FL_HELVETICA;
    if (face.find("courier") != std::string::npos || face.find("mono") != std::string::npos ||
        face.find("consol") != std::string::npos || face.find("fixed") != std::string::npos) {
        flFace = FL_COURIER;
    } else if ((face.find("times") != std::string::npos || face.find("serif") != std::string::npos) &&
               face.find("sans") == std::string::npos) {
        flFace = FL_TIMES;
    }
    if (number(5) >= 600) flFace += FL_BOLD;
    if (number(6) != 0) flFace += FL_ITALIC;
    const int height = std::abs(number(1));
    WindowFont font;
    font.face = flFace;
    // A missing or zero height gives FL_NORMAL_SIZE; a negative height is taken by its absolute
    // value.
    font.size = scaled(height > 0 ? height : FL_NORMAL_SIZE);
    return font;
}

bool buildWindow(CallbackWindow* window, CallbackWindow* owner, const STRING& formName) {
    const Element* form = findForm(formName);
    if (!form || !window) return false;
    const STRING caption = attribute(form, "caption");
    const uint32_t formStyle = tix::toUint32(attribute(form, "style").c_str());
    applyCommonAttributes(*window, form);
    window->setText(caption);
    window->setStyle(formStyle);
    window->setFormName(formName);
    const int width = scaled(unsignedAttribute(form, "width"));
    const int height = scaled(unsignedAttribute(form, "height"));
    Size size{width, height};
    // A missing width or height is taken from the window's caption size.
    if (width <= 0 || height <= 0) {
        const Size natural = window->captionSize();
        if (width <= 0) size.width = natural.width;
        if (height <= 0) size.height = natural.height;
    }
    int left = 0, top = 0;
    // The window is centred over a created owner and clamped to the screen origin, e.g. an owner
    // at 100,100 sized 800x600 places a 400x300 window at 300,250; without such an owner it goes
    // to 0,0.
    if (owner && owner->isCreated()) {
        const Rect r = owner->rect();
        left = std::max(0, r.left + (r.width - size.width) / 2);
        top = std::max(0, r.top + (r.height - size.height) / 2);
    }
    window->move(left, top, size.width, size.height);
    // Notifications stay off while controls are built, laid out and bound, and are turned back on
    // for the window and then its children.
    window->enableNotifications(false);
    window->setBuildingFromForm(true);
    const bool created = window->create(nullptr);
    window->setBuildingFromForm(false);
    if (!created) return false;
    // An owner the window already has is kept.
    if (owner) window->setOwner(window->owner() ? window->owner() : owner);
    if (owner) window->setParentWindow(owner);
    buildChildren(*window, form, true);
    // The controls just created are switched off explicitly, since they were made while only the
    // window's own notifications were off.
    disableNotificationsBelow(*window);
    layoutContainers(*window);
    Fl_Tooltip::size(scaled(FL_NORMAL_SIZE));
    applyHelpTips(*window, formName);
    window->bindControls();
    window->enableNotifications(true);
    enableNotificationsBelow(*window);
    window->enableDialogNavigation(true);
    // msgCreate is sent only after the whole tree is built; its handler may destroy the window,
    // which makes the build report failure.
    window->windowProcedure(Message{msgCreate, 0, 0});
    return !window->isDestroyed();
}

}  // namespace paneo
