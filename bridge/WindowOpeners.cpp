/*
 * Keeps one opener per WindowKind in a fixed table indexed by the enum value. A later registration
 * overwrites the slot. An empty slot or an out-of-range kind gives false from hasWindowOpener and
 * null from openWindow.
 */
#include "bridge/WindowOpeners.h"

#include <array>

namespace player::gui {

namespace {

// Function-local, so registrars in other translation units may run first.
std::array<WindowOpener, size_t(WindowKind::count)>& openers() {
    static std::array<WindowOpener, size_t(WindowKind::count)> table;
    return table;
}

bool valid(WindowKind kind) { return int(kind) >= 0 && kind < WindowKind::count; }

}  // namespace

void registerWindowOpener(WindowKind kind, WindowOpener opener) {
    if (valid(kind)) openers()[size_t(kind)] = std::move(opener);
}

bool hasWindowOpener(WindowKind kind) { return valid(kind) && bool(openers()[size_t(kind)]); }

paneo::CallbackWindow* openWindow(WindowKind kind, const OpenRequest& request) {
    if (!hasWindowOpener(kind)) return nullptr;
    return openers()[size_t(kind)](request);
}

}  // namespace player::gui
