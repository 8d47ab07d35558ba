#pragma once

#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"

#include "core/controller/SampleManager.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::test
{

/** A controller with its plug-in file handler and pools, in a private HOME. */
struct PoolFixture
{
    ScopedTemporaryHome home;
    ScopedTemporaryFolder folder { "velmora-pools" };
    TestMainController mc;

    tovel::PoolCollection& pools() { return *mc.getSampleManager().getProjectHandler().getPoolCollection(); }

    juce::File writeImage (const juce::String& name, const juce::Image& image, juce::ImageFileFormat&& format)
    {
        const auto f = folder.getChildFile (name);
        f.deleteFile();
        f.getParentDirectory().createDirectory();
        juce::FileOutputStream out (f);
        format.writeImageToStream (image, out);
        return f;
    }

    /** A file in the folder holding the bytes. */
    juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }
};

/** A stream over a copy of the bytes (the toolkit's copy of an empty block reads from null). */
inline std::unique_ptr<juce::InputStream> openBytes (const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return std::make_unique<juce::MemoryInputStream> (nullptr, 0, false);

    return std::make_unique<juce::MemoryInputStream> (bytes, true);
}

/** An image whose pixels follow a pattern (noise makes PNG large, a gradient small). */
inline juce::Image makeImage (int w, int h, bool noisy)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Random r (w * 31 + h);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, noisy ? juce::Colour ((juce::uint32) r.nextInt() | 0xff000000u) : juce::Colour ((juce::uint8) x, (juce::uint8) y, 128, (juce::uint8) 255));

    return image;
}

/** Writes an audio file with a format's writer (the toolkit's own) and the given metadata. */
inline void writeAudioFile (const juce::File& f, juce::AudioFormat& format, const juce::AudioBuffer<float>& buffer, double rate,
                            const juce::StringPairArray& metadata, int bits = 24)
{
    f.deleteFile();
    auto* out = new juce::FileOutputStream (f);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, rate, (unsigned int) buffer.getNumChannels(), bits, metadata, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

inline juce::AudioBuffer<float> makeSine (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, 0.5f * std::sin ((float) i * 0.05f * (float) (c + 1)));

    return b;
}

/** Counts what a pool tells its listeners. */
struct RecordingListener : public tovel::PoolBase::Listener
{
    void poolEntryAdded() override { events.add ("Added"); }
    void poolEntryRemoved() override { events.add ("Removed"); }
    void poolEntryChanged (tovel::PoolHelpers::Reference r) override
    {
        events.add ("Changed");
        lastReference = r;
    }
    void poolEntryReloaded (tovel::PoolHelpers::Reference r) override
    {
        events.add ("Reloaded");
        lastReference = r;
    }

    juce::String take()
    {
        const auto s = events.joinIntoString (",");
        events.clear();
        return s;
    }

    juce::StringArray events;
    tovel::PoolHelpers::Reference lastReference;
};

} // namespace velmora::test
