// English interface texts of the workbench's own (texts of the windows' forms come from the GUI
// definition file).
#include "app/lang/ResourceTable.h"

namespace {

constexpr sonolux_lang::ResourceText texts[] = {
    {490, "The interface language changes the next time Sonolux starts."},
};

}  // namespace

SONOLUX_RESOURCE_EXPORT const char* sonolux_resource_string(int id) { return sonolux_lang::lookup(texts, id); }
