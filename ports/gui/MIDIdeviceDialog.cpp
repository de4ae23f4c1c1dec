#include "ports/gui/MIDIdeviceDialog.h"

#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>

#include "bridge/MessageRanges.h"
#include "foundation/Clock.h"
#include "paneo/ChildWindow.h"
#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/Layout.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "platform/SettingsStore.h"
#include "ports/OutputDevice.h"
#include "ports/PortChanges.h"

namespace ports::gui {

namespace ids = paneoGUI::deviceDialog;
using paneo::ProcessStatus;
using tix::STRING;

namespace {

const char* const messageTitle = "MIDI devices";

// Cell sizes of the rows (pixels at 96 dpi) and the margin around every cell.
constexpr int kNameWidth = 170;
constexpr int kInstrumentWidth = 170;
constexpr int kTableWidth = 150;
constexpr int kTestWidth = 50;
constexpr int kRowHeight = 20;
constexpr int kCellMargin = 4;

// "MS Sans Serif" at 8 points: the sans face at the 11 pixels 8 points are at 96 dpi.
paneo::WindowFont rowFont() { return paneo::parseFont("MS Sans Serif;-11"); }

// Creates a control of the row table in cell (column, row) spanning span columns.
// Edits grow with the dialog and fill the columns they span; labels and buttons keep their size.
template <class T>
T* addCell(paneo::BasicWindow& host, int column, int row, int span, int width, const STRING& text, int id = -1) {
    auto* control = new T;
    control->setId(id);
    control->setText(text);
    control->setStyle(paneo::kDefaultControlStyle);
    control->setFont(rowFont());
    int pixels = paneo::scaled(width);
    // A port name longer than its column widens the column rather than being cut off.
    if (std::is_same_v<T, paneo::Label>) pixels = std::max(pixels, control->captionSize().width);
    control->move(0, 0, pixels, paneo::scaled(kRowHeight));
    auto data = std::make_unique<paneo::LayoutData>();
    data->x = column;
    data->y = row;
    data->width = span;
    if (std::is_base_of_v<paneo::EDIT, T>) data->growWidth = 1;
    data->paddingLeft = data->paddingRight = data->paddingTop = data->paddingBottom = paneo::scaled(kCellMargin);
    control->setLayoutData(std::move(data));
    if (!control->create(&host)) {
        delete control;
        return nullptr;
    }
    // The beginning of a long name is what tells it apart.
    if constexpr (std::is_base_of_v<paneo::EDIT, T>) control->setSelection(0, 0);
    return control;  // the host owns it
}

STRING fieldText(const paneo::EditControl* edit) { return edit ? edit->getText() : STRING(); }

// A port's name as its row shows it: marked while the port is absent.
STRING rowName(STRING name, bool present) {
    if (!present) name += " (absent)";
    return name;
}

}  // namespace

MIDIdeviceDialog::MIDIdeviceDialog(platform::SettingsStore& settings)
    : bridge::PostedMidiInput(static_cast<paneo::CallbackWindow&>(*this)), settings_(settings) {}

MIDIdeviceDialog::~MIDIdeviceDialog() {
    if (portsWatch_) ports::unwatchPortTables(portsWatch_);
    // A dialog destroyed without its destroy message still ends its tests and lets go of the inputs.
    finishTests(true);
    ports::closeInputDevices(this);
}

bool MIDIdeviceDialog::open(paneo::CallbackWindow* owner) { return build(owner); }

int MIDIdeviceDialog::execute(paneo::CallbackWindow* owner) {
    if (!open(owner)) return paneo::mrNone;
    const int result = runModal();
    releaseIfDestroyed();
    return result;
}

paneo::EditControl* MIDIdeviceDialog::outputField(size_t port, Column column) const {
    if (port >= outputs_.size()) return nullptr;
    switch (column) {
        case instrumentColumn: return outputs_[port].instrument;
        case voicesColumn: return outputs_[port].voices;
        case drumsColumn: return outputs_[port].drums;
    }
    return nullptr;
}

paneo::EditControl* MIDIdeviceDialog::inputField(size_t input) const {
    return input < inputs_.size() ? inputs_[input] : nullptr;
}

paneo::PushButton* MIDIdeviceDialog::testButton(size_t port) const {
    return port < outputs_.size() ? outputs_[port].test : nullptr;
}

ProcessStatus MIDIdeviceDialog::handleCreate() {
    buildRows();
    for (size_t j = 0; j < ports::inputDeviceCount(); ++j) ports::openInputDevice(j, this);
    if (!portsWatch_) portsWatch_ = ports::watchPortTables([this] { paneo::postMessage(this, bridge::kPortListMessage); });
    return paneo::psProcessed;
}

// Ports came or went: the rows are made again with what the user has typed so far, and the dialog
// listens to inputs that are new.
void MIDIdeviceDialog::rebuildRows() {
    paneo::BasicWindow* host = control(ids::kRowsHost);
    if (!host) return;
    std::vector<std::array<STRING, 3>> typedOutputs;
    for (const OutputRow& r : outputs_)
        typedOutputs.push_back({fieldText(r.instrument), fieldText(r.voices), fieldText(r.drums)});
    std::vector<STRING> typedInputs;
    for (const paneo::EditControl* e : inputs_) typedInputs.push_back(fieldText(e));
    const std::vector<paneo::BasicWindow*> cells = host->childWindows();
    for (paneo::BasicWindow* cell : cells) delete cell;
    outputs_.clear();
    inputs_.clear();
    buildRows();
    for (size_t i = 0; i < typedOutputs.size() && i < outputs_.size(); ++i) {
        if (outputs_[i].instrument) outputs_[i].instrument->setText(typedOutputs[i][0]);
        if (outputs_[i].voices) outputs_[i].voices->setText(typedOutputs[i][1]);
        if (outputs_[i].drums) outputs_[i].drums->setText(typedOutputs[i][2]);
    }
    for (size_t j = 0; j < typedInputs.size() && j < inputs_.size(); ++j)
        if (inputs_[j]) inputs_[j]->setText(typedInputs[j]);
    for (size_t j = typedInputs.size(); j < ports::inputDeviceCount(); ++j) ports::openInputDevice(j, this);
}

void MIDIdeviceDialog::buildRows() {
    paneo::BasicWindow* host = control(ids::kRowsHost);
    if (!host) return;
    if (!host->layoutManager())
        host->setLayoutManager(std::make_unique<paneo::TableManager>(paneo::Margins{}, host->isScrolling()));
    int row = 0;
    addCell<paneo::Label>(*host, 0, row, 1, kNameWidth, paneo::findString(outputHeaderTextId));
    addCell<paneo::Label>(*host, 1, row, 1, kInstrumentWidth, paneo::findString(instrumentHeaderTextId));
    addCell<paneo::Label>(*host, 2, row, 1, kTableWidth, paneo::findString(voicesHeaderTextId));
    addCell<paneo::Label>(*host, 3, row, 1, kTableWidth, paneo::findString(drumsHeaderTextId));
    for (size_t i = 0; i < ports::outputDeviceCount(); ++i) {
        ++row;
        OutputRow r;
        addCell<paneo::Label>(*host, 0, row, 1, kNameWidth, rowName(ports::outputDeviceName(i), ports::isOutputDevicePresent(i)));
        r.instrument = addCell<paneo::EditControl>(*host, 1, row, 1, kInstrumentWidth, ports::outputDeviceInstrument(i));
        r.voices = addCell<paneo::EditControl>(*host, 2, row, 1, kTableWidth, ports::outputDeviceVoicesFile(i));
        r.drums = addCell<paneo::EditControl>(*host, 3, row, 1, kTableWidth, ports::outputDeviceDrumsFile(i));
        r.test = addCell<paneo::PushButton>(*host, 4, row, 1, kTestWidth, STRING("Test"), ids::kFirstTestButton + int(i));
        outputs_.push_back(r);
    }
    const size_t inputs = ports::inputDeviceCount();
    if (inputs > 0) {
        ++row;
        addCell<paneo::Label>(*host, 0, row, 1, kNameWidth, paneo::findString(inputHeaderTextId));
        addCell<paneo::Label>(*host, 1, row, 1, kInstrumentWidth, paneo::findString(instrumentHeaderTextId));
    }
    for (size_t j = 0; j < inputs; ++j) {
        ++row;
        addCell<paneo::Label>(*host, 0, row, 1, kNameWidth, rowName(ports::inputDeviceName(j), ports::isInputDevicePresent(j)));
        inputs_.push_back(addCell<paneo::EditControl>(*host, 1, row, 3, kInstrumentWidth + 2 * kTableWidth,
                                                      ports::inputDeviceInstrument(j)));
    }
    host->layoutChildren();
}

// --- test note ---

void MIDIdeviceDialog::testPort(size_t port) {
    if (!ports::openOutputDevice(port)) {
        paneo::messageBox(this, paneo::findString(noOutputTextId), messageTitle, paneo::mbOk | paneo::mbIconError);
        return;
    }
    ports::sendShortMessage(port, testNoteOn);
    pending_.push_back(PendingTest{port, tix::processMilliseconds() + testNoteMs});
    finishTests(false);
}

void MIDIdeviceDialog::finishTests(bool all) {
    const uint64_t now = tix::processMilliseconds();
    // Oldest first: the note-offs leave in the order the notes were struck.
    while (!pending_.empty() && (all || pending_.front().dueMs <= now)) {
        const size_t port = pending_.front().port;
        pending_.erase(pending_.begin());
        // The bookkeeping makes one note-off of the two, whichever form the port understands.
        ports::sendShortMessage(port, testNoteOnZero);
        ports::sendShortMessage(port, testNoteOff);
        ports::closeOutputDevice(port);
    }
    if (pending_.empty()) {
        if (isCreated()) killTimer(1);
        return;
    }
    const uint64_t due = pending_.front().dueMs;
    setTimer(1, unsigned(due > now ? due - now : 1));
}

void MIDIdeviceDialog::handleTimer() { finishTests(false); }

// --- input notes ---

void MIDIdeviceDialog::focusInput(size_t input) {
    paneo::EditControl* edit = inputField(input);
    if (!edit) return;
    const int length = int(edit->getText().length());
    if (auto* scroller = dynamic_cast<paneo::ScrollFrame*>(control(ids::kRowsHost))) {
        const paneo::Rect r = edit->rect();
        const paneo::Point at = scroller->scrollPosition();
        const paneo::Size view = scroller->clientSize();
        int y = at.y;
        if (r.top < at.y) y = r.top;
        else if (r.top + r.height > at.y + view.height) y = r.top + r.height - view.height;
        if (y != at.y) scroller->scrollTo(at.x, std::max(0, y));
    }
    edit->focus();
    edit->setSelection(0, length);

}

ProcessStatus MIDIdeviceDialog::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == bridge::kPortListMessage) {
        rebuildRows();
        return paneo::psProcessed;
    }
    const bridge::MidiInputMessage input = bridge::decodeMidiInputMessage(message);
    if (input.kind != bridge::MidiInputMessage::notInput) {
        // Only note-ons of an input this dialog still owns; dumps and other messages are not used here.
        if (input.kind == bridge::MidiInputMessage::shortMessage && ports::inputDeviceOwner(input.input) == this &&
            (wParam & 0xF0) == 0x90)
            focusInput(input.input);
        return paneo::psProcessed;
    }
    return MIDIdeviceDialog_form::handleMessage(message, wParam, lParam);
}

ProcessStatus MIDIdeviceDialog::handleCommand(int id) {
    const int port = id - ids::kFirstTestButton;
    if (port >= 0 && size_t(port) < outputs_.size()) {
        testPort(size_t(port));
        return paneo::psProcessed;
    }
    return MIDIdeviceDialog_form::handleCommand(id);
}

// --- OK ---

bool MIDIdeviceDialog::storeRows() {
    bool stored = true;
    for (size_t i = 0; i < outputs_.size() && i < ports::outputDeviceCount(); ++i) {
        const STRING instrument = fieldText(outputs_[i].instrument);
        // An empty name means "no name of my own": the port's name, now and at every later start.
        ports::setOutputDeviceInstrument(i, instrument.empty() ? ports::outputDeviceName(i) : instrument);
        ports::setOutputDeviceTables(i, fieldText(outputs_[i].voices), fieldText(outputs_[i].drums));
        stored = ports::storeOutputDeviceSettings(i, settings_) && stored;
        if (instrument.empty()) stored = settings_.remove(ports::outputDeviceName(i).str(), "playInstrument") && stored;
    }
    for (size_t j = 0; j < inputs_.size() && j < ports::inputDeviceCount(); ++j) {
        const STRING instrument = fieldText(inputs_[j]);
        ports::setInputDeviceInstrument(j, instrument.empty() ? ports::inputDeviceName(j) : instrument);
        stored = ports::storeInputDeviceSettings(j, settings_) && stored;
        if (instrument.empty()) stored = settings_.remove(ports::inputDeviceName(j).str(), "recInstrument") && stored;
    }
    if (!stored) {
        const STRING reason = paneo::findString(storeFailedTextId);
        const std::string text = reason.str() + "\n\n" + settings_.path();
        paneo::messageBox(this, STRING(std::string_view(text), reason.charSet()), messageTitle,
                          paneo::mbOk | paneo::mbIconError);
    }
    return stored;
}

ProcessStatus MIDIdeviceDialog::handleOk() {
    // A store that cannot be written keeps the dialog open, so nothing typed is lost.
    if (!storeRows()) return paneo::psProcessed;
    return MIDIdeviceDialog_form::handleOk();
}

ProcessStatus MIDIdeviceDialog::handleDestroy() {
    if (portsWatch_) ports::unwatchPortTables(portsWatch_);
    portsWatch_ = 0;
    finishTests(true);
    ports::closeInputDevices(this);
    return MIDIdeviceDialog_form::handleDestroy();
}

}  // namespace ports::gui
