// German interface texts of the workbench's own, in Windows-1252 (texts of the windows' forms come
// from the GUI definition file).
#include "app/lang/ResourceTable.h"

namespace {

constexpr sonolux_lang::ResourceText texts[] = {
    {490, "Die Sprache der Oberfl\xE4" "che wechselt beim n\xE4" "chsten Start von Sonolux."},
};

}  // namespace

SONOLUX_RESOURCE_EXPORT const char* sonolux_resource_string(int id) { return sonolux_lang::lookup(texts, id); }
