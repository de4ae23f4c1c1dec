// The control ids of every form, one header per form, each in its own namespace (recorder::kPlayButton,
// filter::kOutputCombo), so that equal names in different forms stay apart.
#pragma once

#include "paneoGUI/ChannelVolumeIds.h"
#include "paneoGUI/ChannelsIds.h"
#include "paneoGUI/CommonIds.h"
#include "paneoGUI/DeviceDialogIds.h"
#include "paneoGUI/DrumIds.h"
#include "paneoGUI/EditorIds.h"
#include "paneoGUI/FilterIds.h"
#include "paneoGUI/InstrumentIds.h"
#include "paneoGUI/LoopEditorIds.h"
#include "paneoGUI/MetronomIds.h"
#include "paneoGUI/PatternStereoIds.h"
#include "paneoGUI/PatternVolumeIds.h"
#include "paneoGUI/RecorderIds.h"
#include "paneoGUI/SwapChannelIds.h"
#include "paneoGUI/SynthesizerIds.h"
#include "paneoGUI/ToolBarIds.h"
