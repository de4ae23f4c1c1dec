// The channel set-up messages, as the player layer names them (they live with the port table).
#pragma once

#include "ports/ChannelSettingSend.h"

namespace player {

using ports::channelSettingApplies;
using ports::channelSettingMessages;
using ports::stereoControllerValue;

}  // namespace player
