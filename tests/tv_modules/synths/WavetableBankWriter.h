#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace velmora::test
{

/** One sound of a ".twt" bank: amount tables of tableSize samples, sample (table, j) from fill. */
inline juce::ValueTree makeWavetableSound (int amount, int tableSize, int noteNumber, const std::function<float (int, int)>& fill, double sampleRate = 44100.0)
{
    juce::MemoryBlock data ((size_t) amount * (size_t) tableSize * sizeof (float), true);
    auto* samples = static_cast<float*> (data.getData());

    for (int k = 0; k < amount; ++k)
        for (int j = 0; j < tableSize; ++j)
            samples[(size_t) (k * tableSize + j)] = fill (k, j);

    juce::ValueTree sound ("wavetable");
    sound.setProperty ("data", data, nullptr);
    sound.setProperty ("amount", amount, nullptr);
    sound.setProperty ("sampleRate", sampleRate, nullptr);
    sound.setProperty ("noteNumber", noteNumber, nullptr);
    return sound;
}

/** One period of a sine at peak (table + 1) / amount: every table the same shape, levels rising. */
inline std::function<float (int, int)> risingSines (int amount, int tableSize)
{
    return [=] (int k, int j) { return (float) (k + 1) / (float) amount * (float) std::sin (juce::MathConstants<double>::twoPi * j / tableSize); };
}

/** Writes the sounds as a bank file with JUCE's value-tree stream writer. */
inline bool writeWavetableBank (const juce::File& file, const juce::Array<juce::ValueTree>& sounds)
{
    juce::ValueTree bank ("wavetables");

    for (const auto& s : sounds)
        bank.appendChild (s.createCopy(), nullptr);

    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    bank.writeToStream (out);
    return out.getStatus().wasOk();
}

} // namespace velmora::test
