// What a language resource library is: a table of interface texts by id, Windows-1252, looked up
// through the one exported function the program resolves with dlsym.
#pragma once

namespace sonolux_lang {

struct ResourceText {
    int id;
    const char* text;
};

template <int N>
const char* lookup(const ResourceText (&table)[N], int id) {
    for (const ResourceText& entry : table) {
        if (entry.id == id) return entry.text;
    }
    return nullptr;
}

}  // namespace sonolux_lang

#define SONOLUX_RESOURCE_EXPORT extern "C" __attribute__((visibility("default")))
