// The device dialog on real JACK ports against a JACK test client: the rows of every port, the
// test note (one note-on, one note-off a second later, while the dialog keeps handling its
// messages), a key on an input focusing that input's field, and OK storing the names so that the
// port tables built at the next start read them; Cancel and a store that cannot be written change
// nothing that was typed.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Widget.H>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "paneo/Controls.h"
#include "paneo/Gui.h"
#include "paneo/MessageBox.h"
#include "paneo/MessageQueue.h"
#include "paneo/Scale.h"
#include "paneoGUI/DeviceDialogIds.h"
#include "platform/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "ports/InputDevice.h"
#include "ports/JackTestClient.h"
#include "ports/OutputDevice.h"
#include "ports/gui/MIDIdeviceDialog.h"
#include "support/WindowDriver.h"
#include "../../paneo/Support.h"

namespace ids = paneoGUI::deviceDialog;
using ports::gui::MIDIdeviceDialog;
using testing_jack::JackTestClient;
using Bytes = std::vector<uint8_t>;

namespace {

std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("sonolux-devices-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// Counts its repaints, to show that the dialog keeps drawing while a test note sounds.
class CountingDialog : public MIDIdeviceDialog {
public:
    using MIDIdeviceDialog::MIDIdeviceDialog;
    paneo::ProcessStatus handleRepaint() override {
        ++repaints;
        return MIDIdeviceDialog::handleRepaint();
    }
    int repaints = 0;
};

class MIDIdeviceDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEED_DISPLAY();
        ::setenv("SONOLUX_AUDIO_DEVICE", "sonolux_no_such_device", 1);
        client = JackTestClient::open("sonolux-devices-test");
        if (!client) SKIP_OR_FAIL_WITHOUT_JACK();
        client->addMidiInput("capture");
        client->addMidiOutput("keys-a");
        client->addMidiOutput("keys-b");
        ASSERT_TRUE(client->activate());
        backend = platform::RtMidiBackend::create(platform::RtMidiBackend::Api::jack);
        ASSERT_NE(backend, nullptr);
        settingsPath = tempPath("ports.ini");
        buildTables();
        capturePort = ports::findOutputDevice(tix::STRING(client->midiInputName(0).c_str()));
        inputA = ports::findInputDevice(tix::STRING(client->midiOutputName(0).c_str()));
        inputB = ports::findInputDevice(tix::STRING(client->midiOutputName(1).c_str()));
        ASSERT_NE(capturePort, ports::noPort);
        ASSERT_NE(inputA, SIZE_MAX);
        ASSERT_NE(inputB, SIZE_MAX);

        const char* language = std::getenv("SONOLUX_DEMO_LANGUAGE");
        const char* scale = std::getenv("SONOLUX_DEMO_SCALE");
        paneo::setUiScale(scale ? std::atof(scale) : 1.0);
        if (std::getenv("SONOLUX_DEMO_HOLD_MS")) Fl::scheme("gtk+");
        ASSERT_TRUE(paneo::loadGuiDefinitionFile(std::string(SONOLUX_SOURCE_DATA) + "/sonolux." +
                                                 (language ? language : "en") + ".gui"));
        paneo::clearMessageBoxHistory();
        dialog = new CountingDialog(*settings);
        dialog->setDeleteWhenDestroyed(true);
        ASSERT_TRUE(dialog->open(nullptr));
        dialog->show();
        paneotest::pump();
    }
    void TearDown() override {
        if (dialog && paneo::CallbackWindow::isRegistered(dialog)) {
            dialog->close();
            paneotest::pumpUntil([&] { return !paneo::CallbackWindow::isRegistered(dialog); });
        }
        if (client) {
            ports::releaseAllOutputDevices();
            std::filesystem::remove(settingsPath);
        }
    }
    // The tables as a program start builds them, from the settings file.
    void buildTables() {
        settings = std::make_unique<platform::SettingsStore>(settingsPath, "");
        ports::buildOutputDevices(*backend, *settings);
        ports::buildInputDevices(*backend, *settings);
    }
    bool isOpen() { return paneo::CallbackWindow::isRegistered(dialog); }
    void click(int id) { testsupport::click(dialog, id); }
    void type(paneo::EditControl* edit, const char* text) {
        ASSERT_NE(edit, nullptr);
        edit->setText(tix::STRING(text));
    }
    std::vector<testing_jack::MidiArrival> notes() {
        std::vector<testing_jack::MidiArrival> kept;
        for (const auto& a : client->received(0))
            if (a.bytes.size() == 3 && (a.bytes[0] & 0xE0) == 0x80) kept.push_back(a);
        return kept;
    }
    Fl_Widget* focused() { return Fl::focus(); }

    std::unique_ptr<JackTestClient> client;
    std::unique_ptr<platform::RtMidiBackend> backend;
    std::string settingsPath;
    std::unique_ptr<platform::SettingsStore> settings;
    size_t capturePort = 0, inputA = 0, inputB = 0;
    CountingDialog* dialog = nullptr;
};

TEST_F(MIDIdeviceDialogTest, EveryPortHasARowWithItsNamesInTableColumns) {
    for (size_t i = 0; i < ports::outputDeviceCount(); ++i) {
        SCOPED_TRACE("output " + std::to_string(i));
        auto* instrument = dialog->outputField(i, MIDIdeviceDialog::instrumentColumn);
        auto* voices = dialog->outputField(i, MIDIdeviceDialog::voicesColumn);
        auto* drums = dialog->outputField(i, MIDIdeviceDialog::drumsColumn);
        auto* test = dialog->testButton(i);
        ASSERT_TRUE(instrument && voices && drums && test);
        EXPECT_EQ(instrument->getText().str(), ports::outputDeviceInstrument(i).str());
        EXPECT_EQ(voices->getText().str(), "gm_voices.csv");
        EXPECT_EQ(drums->getText().str(), "gm_drums.csv");
        EXPECT_EQ(test->getText().str(), "Test");
        EXPECT_EQ(test->getId(), ids::kFirstTestButton + int(i));
        // One row: the cells share their top, and the columns line up with the first row's.
        EXPECT_EQ(voices->rect().top, instrument->rect().top);
        EXPECT_EQ(test->rect().top, instrument->rect().top);
        EXPECT_EQ(instrument->rect().left, dialog->outputField(0, MIDIdeviceDialog::instrumentColumn)->rect().left);
        EXPECT_LT(instrument->rect().left + instrument->rect().width, voices->rect().left);
        EXPECT_LT(drums->rect().left + drums->rect().width, test->rect().left);
        if (i > 0) {
            EXPECT_GT(instrument->rect().top, dialog->outputField(i - 1, MIDIdeviceDialog::instrumentColumn)->rect().top);
        }
    }
    for (size_t j = 0; j < ports::inputDeviceCount(); ++j) {
        SCOPED_TRACE("input " + std::to_string(j));
        auto* field = dialog->inputField(j);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getText().str(), ports::inputDeviceInstrument(j).str());
        // Below the outputs, in the instrument column, spanning to the end of the drum column.
        const auto first = dialog->outputField(0, MIDIdeviceDialog::instrumentColumn)->rect();
        const auto drums = dialog->outputField(0, MIDIdeviceDialog::drumsColumn)->rect();
        EXPECT_EQ(field->rect().left, first.left);
        EXPECT_EQ(field->rect().left + field->rect().width, drums.left + drums.width);
        EXPECT_GT(field->rect().top,
                  dialog->outputField(ports::outputDeviceCount() - 1, MIDIdeviceDialog::instrumentColumn)->rect().top);
        // The dialog listens to every input while it is open.
        EXPECT_EQ(ports::inputDeviceOwner(j), dialog);
    }
    EXPECT_EQ(dialog->inputField(ports::inputDeviceCount()), nullptr);
    if (const char* hold = std::getenv("SONOLUX_DEMO_HOLD_MS")) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(hold));
        while (std::chrono::steady_clock::now() < until) paneo::dispatchPending(10);
    }
    dialog->close();
    paneotest::pumpUntil([&] { return !isOpen(); });
    for (size_t j = 0; j < ports::inputDeviceCount(); ++j) EXPECT_FALSE(ports::isInputDeviceOpen(j)) << j;
}

TEST_F(MIDIdeviceDialogTest, TestSoundsOneNoteForASecondWhileTheDialogKeepsRepainting) {
    const std::string problem = testing_jack::retryOverXruns(*client, 3, [&]() -> std::string {
        paneotest::pumpUntil([&] { return dialog->pendingTests() == 0; }, 400);
        client->clearReceived();
        const auto clicked = std::chrono::steady_clock::now();
        click(ids::kFirstTestButton + int(capturePort));
        // The click has returned and the note still sounds: nothing waited for it.
        if (dialog->pendingTests() != 1) return "no test note pending after the click";
        if (!ports::isOutputDeviceOpen(capturePort)) return "the port is not open while its note sounds";
        const int before = dialog->repaints;
        dialog->invalidate();
        paneotest::pumpUntil([&] { return dialog->repaints > before; }, 40);
        if (dialog->repaints == before) return "the dialog did not repaint while the note sounded";
        if (dialog->pendingTests() != 1) return "the note ended before the dialog repainted";
        paneotest::pumpUntil([&] { return dialog->pendingTests() == 0; }, 400);
        // The note is held by a timer of the window thread: its second is measured there. The
        // dummy server's frame clock falls behind real time on a busy machine, so the two
        // messages' frames may lie closer together than the second that passed between them.
        const double heldMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked).count();
        paneotest::pumpUntil([&] { return notes().size() >= 2; }, 400);
        // Anything more would have arrived by now.
        paneotest::pump(30);
        const auto got = notes();
        if (got.size() != 2) return std::to_string(got.size()) + " note messages arrived, not 2";
        if (got[0].bytes != Bytes{0x90, 57, 127}) return "the first is not the note-on";
        if (!((got[1].bytes[0] == 0x80 || got[1].bytes[0] == 0x90) && got[1].bytes[1] == 57 &&
              (got[1].bytes[0] == 0x80 || got[1].bytes[2] == 0)))
            return "the second is not its note-off";
        if (got[1].microseconds < got[0].microseconds) return "the note-off left before the note-on";
        // Never early. Late only by the window thread's turn, which a busy machine delays by tens
        // of milliseconds; a quarter second more would be a timer of another length or a note-off
        // that waited for something.
        if (heldMs < 1000.0 || heldMs > 1250.0)
            return "the note was held " + std::to_string(heldMs) + " ms";
        if (ports::isOutputDeviceOpen(capturePort)) return "the port stays open after the test";
        return "";
    });
    EXPECT_EQ(problem, "");
}

TEST_F(MIDIdeviceDialogTest, APortThatDoesNotOpenIsReportedAndTheDialogStays) {
    // The synthesizer's port: without an audio device it does not start.
    const size_t synthesizer = ports::outputDeviceCount() - 1;
    ASSERT_TRUE(ports::isSynthesizerPort(synthesizer));
    paneo::answerNextMessageBox(paneo::idOk);
    click(ids::kFirstTestButton + int(synthesizer));
    ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
    EXPECT_EQ(paneo::messageBoxHistory()[0].caption.str(), "MIDI devices");
    EXPECT_EQ(paneo::messageBoxHistory()[0].text.str(), paneo::findString(MIDIdeviceDialog::noOutputTextId).str());
    EXPECT_EQ(dialog->pendingTests(), 0u);
    EXPECT_TRUE(isOpen());
}

TEST_F(MIDIdeviceDialogTest, AKeyOnAnInputFocusesAndSelectsThatInputsField) {
    auto* fieldA = dialog->inputField(inputA);
    auto* fieldB = dialog->inputField(inputB);
    ASSERT_TRUE(fieldA && fieldB);
    // The dialog's inputs are connected to both key ports before a key is played.
    for (size_t k = 0; k < 2; ++k) {
        jack_port_t* keys = jack_port_by_name(client->client(), client->midiOutputName(k).c_str());
        ASSERT_TRUE(JackTestClient::waitFor([&] { return jack_port_connected(keys) > 0; }, 3000)) << "keys " << k;
    }
    client->send(1, {0x91, 60, 100});  // keys-b
    EXPECT_TRUE(paneotest::pumpUntil([&] { return focused() == fieldB->handle(); }, 300));
    auto* input = dynamic_cast<Fl_Input*>(fieldB->handle());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(std::abs(input->position() - input->mark()), input->size());
    EXPECT_GT(input->size(), 0);
    // A controller or a note-off moves nothing; a note-on on the other input does.
    client->send(0, {0xB0, 7, 100});  // keys-a
    client->send(0, {0x80, 60, 0});
    paneotest::pump(40);
    EXPECT_EQ(focused(), fieldB->handle());
    client->send(0, {0x90, 62, 90});
    EXPECT_TRUE(paneotest::pumpUntil([&] { return focused() == fieldA->handle(); }, 300));
}

TEST_F(MIDIdeviceDialogTest, OkStoresTheNamesAndTheNextStartReadsThem) {
    type(dialog->outputField(capturePort, MIDIdeviceDialog::instrumentColumn), "Studio Synth");
    type(dialog->outputField(capturePort, MIDIdeviceDialog::voicesColumn), "studio_voices.csv");
    type(dialog->outputField(capturePort, MIDIdeviceDialog::drumsColumn), "studio_drums.csv");
    type(dialog->inputField(inputA), "");
    // What FLTK hands back for typed text: UTF-8.
    dialog->inputField(inputB)->setText(tix::STRING(std::string_view("Keyboard B\xC3\xA4"), tix::csUtf8));
    // Names already stored before the dialog: an empty field takes the port's name again.
    settings->setString(ports::inputDeviceName(inputA).str(), "recInstrument", "Old name");
    click(ids::kOk);
    EXPECT_FALSE(isOpen());
    // At once, for everything that reads them from now on.
    EXPECT_EQ(ports::outputDeviceInstrument(capturePort).str(), "Studio Synth");
    EXPECT_EQ(ports::outputDeviceVoicesFile(capturePort).str(), "studio_voices.csv");
    EXPECT_EQ(ports::outputDeviceDrumsFile(capturePort).str(), "studio_drums.csv");
    EXPECT_EQ(ports::inputDeviceInstrument(inputA).str(), ports::inputDeviceName(inputA).str());
    // And at the next start.
    buildTables();
    EXPECT_EQ(ports::findOutputDevice("Studio Synth"), capturePort);
    EXPECT_EQ(ports::outputDeviceVoicesFile(capturePort).str(), "studio_voices.csv");
    EXPECT_EQ(ports::outputDeviceDrumsFile(capturePort).str(), "studio_drums.csv");
    EXPECT_EQ(ports::inputDeviceInstrument(inputA).str(), ports::inputDeviceName(inputA).str());
    EXPECT_EQ(ports::inputDeviceInstrument(inputB).toUtf8().str(), "Keyboard B\xC3\xA4");
    // Untouched rows keep what they had.
    for (size_t i = 0; i < ports::outputDeviceCount(); ++i)
        if (i != capturePort) {
            EXPECT_EQ(ports::outputDeviceInstrument(i).str(), ports::outputDeviceName(i).str());
        }
}

TEST_F(MIDIdeviceDialogTest, CancelChangesNothing) {
    type(dialog->outputField(capturePort, MIDIdeviceDialog::instrumentColumn), "Studio Synth");
    type(dialog->inputField(inputB), "Keyboard B");
    click(ids::kCancel);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(ports::outputDeviceInstrument(capturePort).str(), ports::outputDeviceName(capturePort).str());
    EXPECT_EQ(ports::inputDeviceInstrument(inputB).str(), ports::inputDeviceName(inputB).str());
    EXPECT_TRUE(settings->names(ports::outputDeviceName(capturePort).str()).empty());
}

TEST_F(MIDIdeviceDialogTest, AStoreThatCannotBeWrittenIsReportedAndTheDialogStaysOpen) {
    dialog->close();
    paneotest::pumpUntil([&] { return !isOpen(); });
    // A folder where the file should be: the store cannot be replaced.
    const std::string folder = tempPath("folder.ini");
    std::filesystem::create_directories(folder);
    platform::SettingsStore unwritable(folder, "");
    dialog = new CountingDialog(unwritable);
    dialog->setDeleteWhenDestroyed(true);
    ASSERT_TRUE(dialog->open(nullptr));
    type(dialog->outputField(capturePort, MIDIdeviceDialog::instrumentColumn), "Studio Synth");
    paneo::answerNextMessageBox(paneo::idOk);
    click(ids::kOk);
    ASSERT_EQ(paneo::messageBoxHistory().size(), 1u);
    EXPECT_EQ(paneo::messageBoxHistory()[0].caption.str(), "MIDI devices");
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(dialog->outputField(capturePort, MIDIdeviceDialog::instrumentColumn)->getText().str(), "Studio Synth");
    std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// Run modally (as the tool window's opener does), OK returns mrOk once the names are stored and the
// dialog is gone; its inputs are closed again.
TEST_F(MIDIdeviceDialogTest, RunModallyOkReturnsItsResultAfterStoring) {
    dialog->close();
    paneotest::pumpUntil([&] { return !isOpen(); });
    dialog = nullptr;
    MIDIdeviceDialog modal(*settings);
    struct Press {
        MIDIdeviceDialog* dialog;
        size_t port;
    } press{&modal, capturePort};
    Fl::add_timeout(0.5, [](void* data) {
        auto* p = static_cast<Press*>(data);
        p->dialog->outputField(p->port, MIDIdeviceDialog::instrumentColumn)->setText("Modal Synth");
        p->dialog->findChild(ids::kOk)->handle()->do_callback();
    }, &press);
    EXPECT_EQ(modal.execute(nullptr), paneo::mrOk);
    EXPECT_EQ(ports::outputDeviceInstrument(capturePort).str(), "Modal Synth");
    EXPECT_EQ(settings->getString(ports::outputDeviceName(capturePort).str(), "playInstrument"), "Modal Synth");
    for (size_t j = 0; j < ports::inputDeviceCount(); ++j) EXPECT_FALSE(ports::isInputDeviceOpen(j)) << j;
}

}  // namespace
