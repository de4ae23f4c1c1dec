/*
 * Keeps the process-wide table of MIDI input ports and turns the bytes a platform backend delivers
 * into short messages and whole system-exclusive dumps for each port's owner. buildInputDevices
 * fills a fixed array from the backend's port names. refreshInputDevices later marks ports present
 * or absent, appends new ones and reopens returning ones for their owner. openInputDevice and
 * closeInputDevice attach and detach an owner together with a capture buffer. midiInputAt runs on
 * the delivery thread: it forwards short messages and queues finished dumps, which the owner takes
 * one at a time through readCapturedMessage.
 */
#include "ports/InputDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/Exceptions.h"
#include "platform/SettingsStore.h"
#include "ports/PortText.h"

namespace ports {

namespace {

// Fixed storage: entries added while other threads use the table never move the others.
std::unique_ptr<std::unique_ptr<InputDevice>[]> inputDevices(new std::unique_ptr<InputDevice>[maxInputDevices]);
// The count is stored only after the entry is placed, so entry() on another thread sees either no
// entry or a whole one.
std::atomic<size_t> inputCount{0};
// How many ports the last full build could not list because of maxInputDevices.
size_t portsLeftOut = 0;
// Kept from buildInputDevices for later refreshes and opens; until the first build, both of them
// do nothing.
platform::MidiBackend* inputBackend = nullptr;
platform::SettingsStore* inputSettings = nullptr;
std::mutex refreshLock;  // one refresh at a time

tix::STRING copyText(const tix::STRING& s) { return tix::STRING(s.view(), s.charSet()); }

tix::STRING platformText(const std::string& s) { return externalText(s); }

// An index at or beyond the current count gives null, which each public accessor turns into its
// empty result.
InputDevice* entry(size_t index) { return index < inputCount.load() ? inputDevices[index].get() : nullptr; }

std::unique_ptr<InputDevice> makeEntry(const std::string& stableName, const std::string& platformName, size_t index,
                                       platform::SettingsStore& settings) {
    auto d = std::make_unique<InputDevice>();
    d->name = platformText(stableName);
    d->platformName = platformName;
    d->index = index;
    // The instrument label is read from settings under the stable name, with the stable name
    // itself as the default.
    d->instrument = platformText(settings.getString(stableName, "recInstrument", stableName));
    return d;
}

std::atomic<MidiClockListener*> clockListener{nullptr};

// 0xF8 is the timing clock; 0xFA to 0xFC are start, continue and stop.
bool isClockOrTransport(uint8_t status) { return status == 0xF8 || (status >= 0xFA && status <= 0xFC); }

}  // namespace

void setMidiClockListener(MidiClockListener* listener) { clockListener.store(listener); }

uint32_t InputDevice::elapsedMs(uint64_t arrivalMicroseconds) const {
    // Arrivals before the start time count as 0; later ones round to the nearest millisecond:
    // 1,499 us after start gives 1 ms, and 1,500 us gives 2 ms.
    if (arrivalMicroseconds <= startUs_) return 0;
    return static_cast<uint32_t>((arrivalMicroseconds - startUs_ + 500) / 1000);
}

void InputDevice::fillBufferLocked() {
    // A dump is moved in only when the owner has handed the buffer back (captureQueued) and a dump
    // is waiting. Otherwise it stays queued until readCapturedMessage requeues the buffer.
    if (!(header.flags & captureQueued) || waiting_.empty() || !header.data) return;
    Dump dump = std::move(waiting_.front());
    waiting_.pop_front();
    // A dump larger than the buffer arrives cut off; without its 0xF7 the owner drops it.
    const size_t n = std::min<size_t>(dump.bytes.size(), header.bufferLength);
    std::memcpy(header.data, dump.bytes.data(), n);
    header.bytesRecorded = static_cast<uint32_t>(n);
    // Setting flags to captureDone alone clears captureQueued, so no later dump overwrites this
    // one before the owner reads it.
    header.flags = captureDone;
    capturedTime_ = dump.time;
    // dumpReady is called with the device lock held.
    if (owner) owner->dumpReady(index);
}

void InputDevice::completeDumpLocked(std::vector<uint8_t>&& bytes, uint32_t time) {
    waiting_.push_back(Dump{std::move(bytes), time});
    fillBufferLocked();
}

void InputDevice::midiInput(const uint8_t* bytes, size_t size) noexcept {
    midiInputAt(bytes, size, tix::processMicroseconds());
}

void InputDevice::midiInputAt(const uint8_t* bytes, size_t size, uint64_t arrivalMicroseconds) noexcept {
    if (!bytes || size == 0) return;
    try {
        const uint8_t first = bytes[0];
        if (first >= 0xF8) {
            // Real-time bytes are timing, not music: a keyboard's active sensing or a clock source
            // would otherwise fill every take. They may arrive inside a dump; it goes on.
            if (isClockOrTransport(first)) {
                if (MidiClockListener* listener = clockListener.load())
                    listener->midiClock(index, first, elapsedMs(arrivalMicroseconds));
            }
            return;
        }
        std::lock_guard<std::mutex> g(lock);
        if (!owner) return;
        // Data bytes and 0xF7 count as part of a dump only while one is being assembled.
        const bool continuation = assembling_ && (first < 0x80 || first == 0xF7);
        if (first == 0xF0 || continuation) {
            if (first == 0xF0) {
                assembly_.clear();
                assembling_ = true;
            }
            // Up to captureBufferSize + 1 bytes are gathered; a dump of that length is still kept
            // and later cut to the buffer length by fillBufferLocked. The check counts every
            // incoming byte, real-time ones included.
            if (assembly_.size() + size <= captureBufferSize + 1) {
                // Real-time bytes interleaved with the dump are timing, not part of it.
                for (size_t i = 0; i < size; ++i)
                    if (bytes[i] < 0xF8) assembly_.push_back(bytes[i]);
            } else {
                assembly_.clear();  // too large to capture whole: dropped, its tail ignored
            }
            // A dump ends with the packet whose last byte is 0xF7. An assembly emptied because it
            // grew too large is discarded instead of queued.
            if (bytes[size - 1] == 0xF7) {
                assembling_ = false;
                if (!assembly_.empty()) completeDumpLocked(std::move(assembly_), elapsedMs(arrivalMicroseconds));
                // Resetting after the move leaves assembly_ empty and in a known state for the
                // next dump.
                assembly_ = {};
            }
            return;
        }
        if (first < 0x80) return;  // stray data bytes
        // A new status ends an unfinished dump (it was cut off).
        if (assembling_) {
            assembling_ = false;
            assembly_.clear();
        }
        // Packs the status into bits 0-7 and up to two data bytes above it; missing bytes stay
        // zero, so a two-byte program change has 0 in bits 16-23.
        uint32_t message = first;
        if (size > 1) message |= uint32_t(bytes[1]) << 8;
        if (size > 2) message |= uint32_t(bytes[2]) << 16;
        // shortMessageAt is called with the device lock held, as dumpReady is.
        if (owner) owner->shortMessageAt(index, message, elapsedMs(arrivalMicroseconds), arrivalMicroseconds);
    } catch (...) {
        // Out of memory while joining a dump: the dump is lost, input goes on.
    }
}

void buildInputDevices(platform::MidiBackend& backend, platform::SettingsStore& settings) {
    std::lock_guard<std::mutex> g(refreshLock);
    // The count is zeroed before the entries are destroyed, so readers stop reaching them first.
    inputCount.store(0);
    for (size_t i = 0; i < maxInputDevices; ++i) inputDevices[i].reset();
    inputBackend = &backend;
    inputSettings = &settings;
    std::vector<std::string> platformNames = backend.inputPortNames();
    // names[i] is paired with platformNames[i] below, so both lists are taken in the same order.
    std::vector<std::string> names = platform::stablePortNames(platformNames);
    // Beyond the limit a port's message numbers would run into other ranges: it is left out.
    const size_t count = std::min(names.size(), maxInputDevices);
    // For example, when names holds three more ports than maxInputDevices, portsLeftOut becomes 3.
    portsLeftOut = names.size() - count;
    for (size_t i = 0; i < count; ++i) inputDevices[i] = makeEntry(names[i], platformNames[i], i, settings);
    inputCount.store(count);
}

void refreshInputDevices() {
    std::lock_guard<std::mutex> g(refreshLock);
    if (!inputBackend || !inputSettings) return;
    const std::vector<std::string> platformNames = inputBackend->inputPortNames();
    const std::vector<std::string> names = platform::stablePortNames(platformNames);
    size_t count = inputCount.load();
    std::vector<std::string> listedAs(count);  // platform name of each listed entry, "" when not listed
    // Ports are matched by stable name, so a port whose platform name changed keeps its entry and
    // index. Unmatched names are appended while room is left.
    for (size_t i = 0; i < names.size(); ++i) {
        size_t found = SIZE_MAX;
        for (size_t j = 0; j < count && found == SIZE_MAX; ++j)
            if (inputDevices[j]->name.str() == names[i]) found = j;
        if (found != SIZE_MAX) {
            listedAs[found] = platformNames[i];
        } else if (count < maxInputDevices) {
            inputDevices[count] = makeEntry(names[i], platformNames[i], count, *inputSettings);
            inputCount.store(++count);
        }
    }
    // Only entries that existed before this refresh are checked; those appended above lie beyond
    // listedAs.
    for (size_t j = 0; j < listedAs.size(); ++j) {
        InputDevice& d = *inputDevices[j];
        std::unique_ptr<platform::MidiInputConnection> gone;
        bool returned = false;
        {
            std::lock_guard<std::mutex> lock(d.lock);
            const bool listed = !listedAs[j].empty();
            if (listed) d.platformName = listedAs[j];
            // A port that disappeared loses its connection but keeps its owner, so it can be
            // reopened when it returns.
            if (!listed && d.present) gone = std::move(d.handle);
            // It is reopened only if an owner still holds it and it has no connection.
            returned = listed && !d.present && d.owner && !d.handle;
            d.present = listed;
        }
        // Outside the lock: closing waits for the delivery thread, which may be inside the sink.
        gone.reset();
        if (!returned) continue;
        // The owner keeps the port; its client may not run yet for a moment after registering.
        for (int attempt = 0; attempt < 50; ++attempt) {
            auto handle = inputBackend->openInput(listedAs[j], d);
            if (handle) {
                std::lock_guard<std::mutex> lock(d.lock);
                // Rechecked under the lock, because the owner may have closed or the port may have
                // gone while opening. Otherwise the new handle is dropped at the end of the block.
                if (d.owner && !d.handle && d.present) d.handle = std::move(handle);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

bool isInputDevicePresent(size_t index) {
    InputDevice* d = entry(index);
    if (!d) return false;
    std::lock_guard<std::mutex> g(d->lock);
    return d->present;
}

tix::STRING inputDeviceLabel(size_t index) {
    InputDevice* d = entry(index);
    if (!d) return {};
    std::lock_guard<std::mutex> g(d->lock);
    tix::STRING label = copyText(d->instrument);
    // An absent port named "Piano" is labelled "Piano (absent)".
    if (!d->present) label += " (absent)";
    return label;
}

void buildInputDevices() { buildInputDevices(platform::midiBackend(), platform::SettingsStore::instance()); }

size_t inputDeviceCount() { return inputCount.load(); }

size_t inputPortsLeftOut() { return portsLeftOut; }

InputDevice& inputDevice(size_t index) {
    InputDevice* d = entry(index);
    if (!d) throw std::out_of_range("no input port " + std::to_string(index));
    return *d;
}

void openInputDevice(size_t index, MidiInputListener* owner) {
    InputDevice* d = entry(index);
    if (!d || !owner || !inputBackend) return;
    std::string platformName;
    {
        std::lock_guard<std::mutex> g(d->lock);
        // Opening needs a present port with no owner and no connection; any other case returns
        // without opening.
        if (d->owner || d->handle || !d->present) return;
        platformName = d->platformName;
        d->header = CaptureHeader{};
        // The allocation uses nothrow: on failure the port stays unopened and has no owner.
        d->captureBuffer_.reset(new (std::nothrow) uint8_t[InputDevice::captureBufferSize]);
        if (!d->captureBuffer_) return;
        d->header.data = d->captureBuffer_.get();
        d->header.bufferLength = InputDevice::captureBufferSize;
        d->header.flags = captureQueued;
        d->assembly_.clear();
        d->assembling_ = false;
        d->waiting_.clear();
        // Owner and start time are set before the platform can call: the first message may arrive
        // while openInput is still returning.
        d->startUs_ = tix::processMicroseconds();
        d->owner = owner;
    }
    // Opened outside the lock, because the platform may start delivering at once and midiInputAt
    // takes the same lock.
    auto handle = inputBackend->openInput(platformName, *d);
    std::lock_guard<std::mutex> g(d->lock);
    // On failure the owner and buffer set above are undone, so the port can be opened again.
    if (!handle) {
        d->owner = nullptr;
        d->captureBuffer_.reset();
        d->header = CaptureHeader{};
        return;
    }
    d->handle = std::move(handle);
}

void closeInputDevice(size_t index, MidiInputListener* owner) {
    InputDevice* d = entry(index);
    if (!d) return;
    std::unique_ptr<platform::MidiInputConnection> handle;
    {
        std::lock_guard<std::mutex> g(d->lock);
        // An absent port has no handle but still its owner.
        if (!owner || d->owner != owner) return;
        handle = std::move(d->handle);
    }
    // Closed outside the lock: the platform's thread may be waiting for it inside the sink.
    handle.reset();
    std::lock_guard<std::mutex> g(d->lock);
    // The connection is closed by now, so the queued dumps, the assembly and the buffer are
    // released.
    d->owner = nullptr;
    d->waiting_.clear();
    d->assembly_ = {};
    d->assembling_ = false;
    d->captureBuffer_.reset();
    d->header = CaptureHeader{};
}

void closeInputDevices(MidiInputListener* owner) {
    // Each port is checked on its own; ports owned by another listener stay open.
    for (size_t i = 0; i < inputDeviceCount(); ++i) {
        if (inputDeviceOwner(i) == owner) closeInputDevice(i, owner);
    }
}

bool isInputDeviceOpen(size_t index) {
    InputDevice* d = entry(index);
    if (!d) return false;
    std::lock_guard<std::mutex> g(d->lock);
    return d->handle != nullptr;
}

MidiInputListener* inputDeviceOwner(size_t index) {
    InputDevice* d = entry(index);
    if (!d) return nullptr;
    std::lock_guard<std::mutex> g(d->lock);
    return d->owner;
}

size_t readCapturedMessage(size_t index, MidiInputListener* owner,
                           const std::function<void(const uint8_t*, size_t, uint32_t)>& use) {
    InputDevice* d = entry(index);
    if (!d) return 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t time = 0;
    {
        std::lock_guard<std::mutex> g(d->lock);
        // Only the owner may read, and only a buffer marked captureDone.
        if (d->owner != owner || !owner || !(d->header.flags & captureDone)) return 0;
        // The buffer is neither done nor queued while the owner reads it: the sink leaves it alone.
        d->header.flags = 0;
        data = d->header.data;
        size = d->header.bytesRecorded;
        time = d->capturedTime_;
    }
    try {
        // use runs without the lock and is given the buffer's own memory and the dump's time in
        // milliseconds.
        if (use) use(data, size, time);
    } catch (...) {
        // If use throws, the buffer is still requeued and the next waiting dump moved in before
        // the exception goes on.
        std::lock_guard<std::mutex> g(d->lock);
        d->header.bytesRecorded = 0;
        d->header.flags = captureQueued;
        d->fillBufferLocked();
        throw;
    }
    std::lock_guard<std::mutex> g(d->lock);
    d->header.bytesRecorded = 0;
    d->header.flags = captureQueued;
    d->fillBufferLocked();
    // Returns the dump's length; 0 means nothing was read.
    return size;
}

size_t findInputDevice(const tix::STRING& text) {
    // The search runs from the last entry, so when several match, the highest index wins; it
    // matches the stable name or the instrument label and returns SIZE_MAX when none match.
    for (size_t i = inputDeviceCount(); i-- > 0;) {
        InputDevice& d = *inputDevices[i];
        std::lock_guard<std::mutex> g(d.lock);
        if (sameText(d.name, text) || sameText(d.instrument, text)) return i;
    }
    return SIZE_MAX;
}

tix::STRING inputDeviceName(size_t index) {
    InputDevice* d = entry(index);
    return d ? copyText(d->name) : tix::STRING();
}

tix::STRING inputDeviceInstrument(size_t index) {
    InputDevice* d = entry(index);
    if (!d) return {};
    std::lock_guard<std::mutex> g(d->lock);
    return copyText(d->instrument);
}

void setInputDeviceInstrument(size_t index, const tix::STRING& instrument) {
    if (InputDevice* d = entry(index)) {
        std::lock_guard<std::mutex> g(d->lock);
        d->instrument = copyText(instrument);
    }
}

bool storeInputDeviceSettings(size_t index, platform::SettingsStore& settings) {
    InputDevice* d = entry(index);
    if (!d) return false;
    // Stored under the stable name as recInstrument, the key makeEntry reads back; the result is
    // whatever setString returns.
    return settings.setString(d->name.str(), "recInstrument", inputDeviceInstrument(index).toUtf8().str());
}

}  // namespace ports
