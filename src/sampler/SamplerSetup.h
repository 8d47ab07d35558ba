#pragma once

namespace tovel
{

/** Sets up the sampler layer: the sampler module type and the project's sample pool. */
struct SamplerSetup
{
    /** [any thread] Registers the sampler with the sound generator registry and the sample pool
        with every pool collection built from now on. Safe to call more than once. */
    static void registerTypes();
};

} // namespace tovel
