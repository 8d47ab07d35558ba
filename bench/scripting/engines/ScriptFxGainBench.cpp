// A gain of 0.5 on stereo blocks of 512 samples: the script effect's processBlock callback on
// the audio thread (the script uses only reg and const) beside the same two loops in Lua 5.4 on
// two tables of 512 numbers, in one run. The counter "blockPercent" is the time of one block as
// a share of the 512 samples' real time at 44.1 kHz; "check" is the first sample after the run
// (both start at 1 and are set back every 64 blocks, so neither meets denormals).

#include "core/threading/KillStateHandler.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "support/TestMainController.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>

namespace
{
constexpr int gainBlockSize = 512;
constexpr double gainBlockSeconds = gainBlockSize / 44100.0;

const char* gainScriptProcessBlock = "function processBlock(channels)\n{\n"
                                     "    for (c = 0; c < channels.length; c++)\n"
                                     "        for (i = 0; i < channels[c].length; i++)\n"
                                     "            channels[c][i] = channels[c][i] * gain;\n"
                                     "}\n";

const char* gainLua = "left = {} right = {} for i = 1, 512 do left[i] = 1.0 right[i] = 1.0 end\n"
                      "function processBlock(l, r)\n"
                      "  for i = 1, 512 do l[i] = l[i] * 0.5 end\n"
                      "  for i = 1, 512 do r[i] = r[i] * 0.5 end\n"
                      "end\n";

/** Times body per block; every 64 blocks refill runs first, untimed. */
template <class Refill, class Body>
void timeBlocks (benchmark::State& state, Refill&& refill, Body&& body)
{
    double seconds = 0.0;
    int64_t blocks = 0;

    for (auto _ : state)
    {
        if (blocks % 64 == 0)
            refill();

        const auto start = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        ++blocks;
    }

    state.counters["blockPercent"] = blocks > 0 ? 100.0 * seconds / (double) blocks / gainBlockSeconds : 0.0;
}

void ScriptFxGainBlock (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::JavascriptMasterEffect fx (&mc, "Gain");
    fx.prepareToPlay (44100.0, gainBlockSize);
    fx.getSnippet (0)->replaceAllContent ("const var gain = 0.5;\nreg c = 0;\nreg i = 0;\n");
    fx.getSnippet (tovel::JavascriptMasterEffect::processBlock)->replaceAllContent (gainScriptProcessBlock);
    fx.compileScript();

    if (! fx.getLastErrorMessage().wasOk())
    {
        state.SkipWithError (fx.getLastErrorMessage().getErrorMessage().toRawUTF8());
        return;
    }

    mc.getKillStateHandler().addCurrentThreadAsAudioThread();
    juce::AudioSampleBuffer buffer (2, gainBlockSize);

    timeBlocks (
        state, [&] {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, gainBlockSize); },
        [&] { fx.renderWholeBuffer (buffer); });

    state.counters["check"] = buffer.getSample (0, 0);
}

void LuaGainBlock (benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs (L);
    luaL_dostring (L, gainLua);

    timeBlocks (
        state, [&] { luaL_dostring (L, "for i = 1, 512 do left[i] = 1.0 right[i] = 1.0 end"); },
        [&] {
            lua_getglobal (L, "processBlock");
            lua_getglobal (L, "left");
            lua_getglobal (L, "right");
            lua_pcall (L, 2, 0, 0);
        });

    luaL_dostring (L, "check = left[1]");
    lua_getglobal (L, "check");
    state.counters["check"] = lua_tonumber (L, -1);
    lua_close (L);
}
} // namespace

BENCHMARK (ScriptFxGainBlock);
BENCHMARK (LuaGainBlock);
