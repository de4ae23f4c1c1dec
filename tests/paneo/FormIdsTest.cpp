// The named control ids bind exactly the ids, in exactly the order, that each form is defined with;
// a constant renamed to the wrong number or a table line reordered fails to compile here.
#include <cstddef>

#include "paneoGUI/Forms.h"

namespace paneoGUI {
namespace {

template <class Form, size_t N>
constexpr bool binds(const int (&ids)[N]) {
    if (Form::kControlIds.size() != N) return false;
    for (size_t i = 0; i < N; ++i) {
        if (Form::kControlIds[i] != ids[i]) return false;
    }
    return true;
}

// Two names of one form must not share a number: control(id) would only ever find the first.
template <class Form>
constexpr bool distinct() {
    const auto& ids = Form::kControlIds;
    for (size_t i = 0; i < ids.size(); ++i) {
        for (size_t j = i + 1; j < ids.size(); ++j) {
            if (ids[i] == ids[j]) return false;
        }
    }
    return true;
}

static_assert(binds<ToolBarWindow_form>({142, 143, 144, 145, 146, 2, 147}));
static_assert(binds<MIDIloopEditor_form>({148, 149, 150, 151, 152, 2, 153, 154, 155, 156, 157, 158, 159, 160, 161}));
static_assert(binds<PatternVolume_form>({162, 163, 164, 1, 2}));
static_assert(binds<ChannelVolume_form>({162, 165, 164, 1, 2}));
static_assert(binds<PatternStereo_form>({166, 163, 167, 1, 2}));
static_assert(binds<SwapChannel_form>({168, 169, 1, 2}));
static_assert(binds<MetronomWindow_form>({170, 171}));
static_assert(binds<MIDIdeviceDialog_form>({1, 2, 172}));
static_assert(binds<MIDIfilterWindow_form>(
    {173, 174, 175, 158, 2, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186}));
static_assert(binds<MIDIchannelsWindow_form>(
    {2, 187, 188, 189, 165, 190, 191, 192, 167, 164, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203}));
static_assert(binds<MIDIeditorWindow_form>({204, 165, 205, 206, 207, 191, 192, 208, 209, 210, 211, 212, 213,
                                            214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226,
                                            227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 1, 2, 148}));
static_assert(binds<MIDIrecorderWindow_form>({237, 238, 239, 240, 241, 242, 243, 244, 182, 148, 178, 245, 246,
                                              150, 247, 248, 249, 250, 2, 251, 252, 253, 228}));
static_assert(binds<MIDIdrumWindow_form>({182, 148, 150, 247, 248, 254, 255, 249, 256, 257, 149, 192, 258, 259,
                                          229, 260, 261, 262, 263, 264, 265, 266, 164, 267, 2, 268, 269}));
static_assert(binds<MIDIsynthesizerWindow_form>(
    {270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283, 284, 285, 286,
     287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303,
     304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 2,   315, 316, 317, 318, 319}));
static_assert(binds<InstrumentWindow_form>(
    {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013}));

static_assert(distinct<ToolBarWindow_form>() && distinct<MIDIloopEditor_form>() && distinct<PatternVolume_form>() &&
              distinct<ChannelVolume_form>() && distinct<PatternStereo_form>() && distinct<SwapChannel_form>() &&
              distinct<MetronomWindow_form>() && distinct<MIDIdeviceDialog_form>() &&
              distinct<MIDIfilterWindow_form>() && distinct<MIDIchannelsWindow_form>() &&
              distinct<MIDIeditorWindow_form>() && distinct<MIDIrecorderWindow_form>() &&
              distinct<MIDIdrumWindow_form>() && distinct<MIDIsynthesizerWindow_form>() &&
              distinct<InstrumentWindow_form>());

// The indexed groups follow the order the windows index them in.
static_assert(channels::kEffectSliders[4] == 197 && channels::kSoundSliders[0] == 198);
static_assert(synthesizer::kModuleRadios[3] == 273 && synthesizer::kModuleOnChecks[0] == 274);
static_assert(synthesizer::kAmWaveformRadios[1] == 292 && synthesizer::kFmWaveformRadios[4] == 302);
static_assert(synthesizer::kTestNoteButtons[3] == 318);
// Ids outside the forms: the grid the drum window creates and the device dialog's first test button.
static_assert(drum::kPatternArea == 666 && deviceDialog::kFirstTestButton == 1024);

}  // namespace
}  // namespace paneoGUI
