#pragma once

#include "tv_modules/dsp/DspBaseObject.h"

#include <array>

namespace tovel
{

/** One module of the built-in script DSP library "core": its name and a function that creates
    an unprepared instance (the caller owns it). */
struct CoreDspModule
{
    const char* name;
    DspBaseObject* (*create)();
};

/** The 14 modules of "core" in the order scripts see them listed. [any thread] */
const std::array<CoreDspModule, 14>& getCoreDspModules() noexcept;

} // namespace tovel
