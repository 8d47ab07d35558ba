#pragma once

namespace tovel
{

// Least forms until the filter family is built: the sub types' own state that the mode change
// touches.

/** The all-pass phase-shift filter. */
struct PhaseAllpassSubType
{
    static constexpr bool hasOwnMode = false;
};

/** The ring modulator. */
struct RingmodFilterSubType
{
    static constexpr bool hasOwnMode = false;
};

/** The one-pole low or high pass; it keeps its own copy of the mode. */
struct SimpleOnePoleSubType
{
    static constexpr bool hasOwnMode = true;
    int mode = 0;
};

/** The state-variable filter; it keeps its own copy of the mode. */
struct StateVariableFilterSubType
{
    static constexpr bool hasOwnMode = true;
    int mode = 0;
};

} // namespace tovel
