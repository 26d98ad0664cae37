#pragma once

// The ducking engine's records, held by value in the processor and driven
// sample by sample from processBlock on the audio thread.
#include "engine/display_analyser.h"
#include "engine/dry_delay_line.h"
#include "engine/gain_computer.h"
#include "engine/level_meters.h"
#include "engine/sidechain_analyser.h"
#include "engine/stft_channel.h"
