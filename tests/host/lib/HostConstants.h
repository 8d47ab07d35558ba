#pragma once

#include <cstdint>

namespace velmora::vsthost
{

/** What the host answers to audioMasterVersion: the last VST2 revision. */
constexpr std::intptr_t hostVstVersion = 2400;
constexpr const char* hostVendorString = "Velmora";
constexpr const char* hostProductString = "velmora-vsthost";
constexpr std::intptr_t hostVendorVersion = 100; // 1.0.0

constexpr double defaultSampleRate = 48000.0;
constexpr int defaultBlockSize = 512;
constexpr double defaultTempoBpm = 120.0; // also the standard MIDI file default
constexpr double defaultTailSeconds = 2.0;
constexpr int defaultOutputChannels = 2;

/** The transport always reports 4/4. */
constexpr int timeSignatureNumerator = 4;
constexpr int timeSignatureDenominator = 4;

/** effGetChunk/effSetChunk index: 0 asks for the plug-in's whole state, the chunk a host stores
    in a project, rather than the current preset only. */
constexpr int chunkIsPreset = 0;

/** Ticks per quarter note of the MIDI files the host writes. */
constexpr int midiFileTicksPerQuarterNote = 960;

} // namespace velmora::vsthost
