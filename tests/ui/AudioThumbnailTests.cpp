// The waveform thumbnail rendered headlessly: the envelope shapes and their lanes, the dimmed
// strips, the image renderer, and its loading thread stopped by its flag while it reads a file,
// restarted in a row and deleted mid-pass; a paint that meets the pass's lock skips the frame.

#include "support/ComponentImages.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "ui/widgets/TovelAudioThumbnail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A mono or stereo var pair from a function of (channel, sample). */
template <typename F>
std::pair<juce::var, juce::var> thumbnailChannels (int numChannels, int numSamples, F value)
{
    // A channel that isn't asked for keeps its default void var, so a mono pair has nothing in its
    // second half.
    juce::var channels[2];

    for (int c = 0; c < numChannels; ++c)
    {
        auto* b = new juce::VariantBuffer (numSamples);

        for (int i = 0; i < numSamples; ++i)
            b->buffer.setSample (0, i, value (c, i));

        // The var takes a reference to the counted buffer, so the raw new above needs no delete.
        // With numSamples 0 the var still holds a buffer object, only an empty one.
        channels[c] = b;
    }

    return { channels[0], channels[1] };
}

/** Peaks of +0.5 and -0.25 in every window. */
float halfAndQuarter (int, int i)
{
    // Any four samples in a row hold 0.5, 0, -0.25 and 0 in some rotation. At 4000 samples over
    // 200 pixels each column covers 20 samples, so it meets both peaks.
    return i % 4 == 0 ? 0.5f : (i % 4 == 2 ? -0.25f : 0.0f);
}

/** A thumbnail of the size whose paths are built on the calling thread. */
std::unique_ptr<TovelAudioThumbnail> syncThumbnail (int w, int h, std::pair<juce::var, juce::var> channels, bool normalise = false)
{
    auto t = std::make_unique<TovelAudioThumbnail>();
    // Comes before setSize so that sizing the component starts no pass of its own; the rebuild at
    // the end is then the one that builds the paths.
    t->setRebuildOnResize (false);
    t->setSize (w, h);
    t->setNormalise (normalise);
    t->setBuffers (channels.first, channels.second);
    // Comes last because the pass works from the size, the normalise flag and the buffers set
    // above. Passing true makes it finish before the call returns, so callers can read the paths
    // at once without pumping messages.
    t->rebuildPaths (true);
    return t;
}

/** A source of silence that takes 20 ms per 65,536 samples it reads and tells when it goes. */
struct SlowReader : public juce::AudioFormatReader
{
    // The base class gets a null stream, since no file stands behind this source. The two atomics
    // belong to the test and are held by reference, so they must outlive the reader, which the
    // thumbnail owns once it is handed over.
    SlowReader (juce::int64 length, std::atomic<int>& reads, std::atomic<bool>& destroyed) : juce::AudioFormatReader (nullptr, "slow"),
                                                                                             numReads (reads),
                                                                                             gone (destroyed)
    {
        sampleRate = 44100.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = length;
        numChannels = 2;
    }

    // Runs only when the reader is really destroyed, which lets a test tell a pass that returned
    // and released it from one that was cut off.
    ~SlowReader() override { gone = true; }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int numSamples) override
    {
        // Counted before the sleep, so a test that sees the count leave zero knows the pass is
        // inside a read or only just past it.
        ++numReads;
        // The product is taken in 64 bits so that a large request can't overflow int. 65,536
        // samples give 20 ms; 1000 samples would round down to 0 and are raised to 1 ms, so no
        // read is free.
        std::this_thread::sleep_for (std::chrono::milliseconds (juce::jmax (1, (int) ((juce::int64) numSamples * 20 / 65536))));

        // A caller may pass null for channels it doesn't want. Samples are floats carried in int
        // arrays of the same size, and all-zero bytes are silence in either reading.
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                juce::zeromem (dest[c] + offset, sizeof (int) * (size_t) numSamples);

        return true;
    }

    std::atomic<int>& numReads;
    std::atomic<bool>& gone;
};

/** A source that fails every read. */
struct FailingReader : public juce::AudioFormatReader
{
    FailingReader() : juce::AudioFormatReader (nullptr, "failing")
    {
        sampleRate = 44100.0;
        bitsPerSample = 16;
        lengthInSamples = 200000;
        numChannels = 1;
    }

    // Leaves the destination untouched as well, so whatever the pass shows for this source can't
    // come from the reader.
    bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
};

/** A source whose header says what the case wants and whose reads deliver a full-scale square
    wave up to goodSamples, then fail or throw. */
struct LyingReader : public juce::AudioFormatReader
{
    LyingReader (juce::int64 length, unsigned int channels, double rate, int good, bool throws) : juce::AudioFormatReader (nullptr, "lying"),
                                                                                                  goodSamples (good),
                                                                                                  throwsOnFailure (throws)
    {
        sampleRate = rate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = length;
        numChannels = channels;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
    {
        // A request that crosses goodSamples fails as a whole and delivers nothing, not even its
        // good part. With goodSamples equal to one block, the read at 0 succeeds and the next one,
        // ending at two blocks, fails.
        if (start + numSamples > goodSamples)
        {
            if (throwsOnFailure)
                throw std::runtime_error ("unreadable");

            return false;
        }

        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    reinterpret_cast<float*> (dest[c])[offset + i] = (start + i) % 2 == 0 ? 1.0f : -1.0f;

        return true;
    }

    // Counted from the start of the source and independent of lengthInSamples, which is only what
    // the header claims.
    const juce::int64 goodSamples;
    const bool throwsOnFailure;
};

float thumbnailAlphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getFloatAlpha();
}
} // namespace

TEST (AudioThumbnail, EnvelopeShapesInTheirLane)
{
    constexpr int w = 200, h = 80;

    struct Case
    {
        const char* name;
        int numSamples;
        float (*value) (int, int);
        bool empty;
        // Where the left path should lie, in pixels unless the case says otherwise; not looked at
        // when empty is true.
        juce::Rectangle<float> bounds;
    };

    // A value v lands at y = (1 - v) / 2 * h in a mono lane. With h = 80, +0.5 gives 20 and -0.25
    // gives 50, hence a top of h / 4 and a height of 30, which is h * 3 / 8. The silent path isn't
    // scaled: its width of 3999 is the index of the last of 4000 samples.
    const Case cases[] = {
        { "no samples", 0, halfAndQuarter, true, {} },
        { "constant: flat line through the middle", 4000, [] (int, int) { return 0.7f; }, false, { 0.0f, h / 2.0f, (float) w, 0.0f } },
        { "silent: zero height, left in sample coordinates", 4000, [] (int, int) { return 0.0f; }, false, { 0.0f, 0.0f, 3999.0f, 0.0f } },
        { "+0.5 / -0.25 unnormalised", 4000, halfAndQuarter, false, { 0.0f, h / 4.0f, (float) w, h * 3.0f / 8.0f } },
    };

    for (const auto& c : cases)
    {
        auto t = syncThumbnail (w, h, thumbnailChannels (1, c.numSamples, c.value));
        const auto path = t->getLeftPath();
        EXPECT_FALSE (t->isLoading()) << c.name;
        EXPECT_EQ (path.isEmpty(), c.empty) << c.name;

        if (! c.empty)
        {
            const auto b = path.getBounds();
            EXPECT_NEAR (b.getX(), c.bounds.getX(), 0.01f) << c.name;
            EXPECT_NEAR (b.getY(), c.bounds.getY(), 0.01f) << c.name;
            EXPECT_NEAR (b.getWidth(), c.bounds.getWidth(), 0.01f) << c.name;
            EXPECT_NEAR (b.getHeight(), c.bounds.getHeight(), 0.01f) << c.name;
        }
    }

    // No width: no pixels to cover, and no division by the width.
    auto noWidth = syncThumbnail (0, h, thumbnailChannels (2, 4000, halfAndQuarter));
    EXPECT_TRUE (noWidth->getLeftPath().isEmpty());
    EXPECT_TRUE (noWidth->getRightPath().isEmpty());
}

TEST (AudioThumbnail, StereoLanesSplitAtHalfTheHeight)
{
    // The channels peak at 0.3 and 0.9, yet each must fill its own 50 pixel lane, so each is
    // normalised by its own peak. One gain shared by both would leave the left shape only about 17
    // pixels high.
    auto t = syncThumbnail (300, 100, thumbnailChannels (2, 9000, [] (int c, int i) { return (i % 2 == 0 ? 1.0f : -1.0f) * (c == 0 ? 0.3f : 0.9f); }), true);
    const auto left = t->getLeftPath().getBounds(), right = t->getRightPath().getBounds();

    EXPECT_NEAR (left.getY(), 0.0f, 0.01f);
    EXPECT_NEAR (left.getBottom(), 50.0f, 0.01f);
    EXPECT_NEAR (right.getY(), 50.0f, 0.01f);
    EXPECT_NEAR (right.getBottom(), 100.0f, 0.01f);
    EXPECT_NEAR (right.getRight(), 300.0f, 0.01f);
}

TEST (AudioThumbnail, BoundsDimExactlyTheirColumns)
{
    constexpr int w = 200, h = 60;
    // Samples alternating between full scale up and down fill the lane from top to bottom, so the
    // middle row lies inside the shape and its alpha shows nothing but the dimming.
    auto t = syncThumbnail (w, h, thumbnailChannels (1, 8000, [] (int, int i) { return i % 2 == 0 ? 1.0f : -1.0f; }), true);
    // Without an outline the sampled pixels carry the fill alone, and their alpha can be compared
    // with exact values.
    t->setColour (TovelAudioThumbnail::outlineColourId, juce::Colours::transparentBlack);

    const auto whole = paintOf (*t);

    // Columns away from the shape's slanted ends.
    for (const int x : { 2, 29, 30, 100, 179, 180, w - 4 })
        EXPECT_NEAR (thumbnailAlphaAt (whole, x, h / 2), 1.0f, 0.02f) << "initial bounds of -1 dim nothing: column " << x;

    // The right bound is a distance from the right edge, not a position: 20 on a width of 200 dims
    // from column 180 on. The left bound of 30 dims columns 0 to 29. The columns tested below sit
    // on both sides of each edge to catch a strip that is off by one.
    t->setLeftBound (30);
    t->setRightBound (20);
    const auto dimmed = paintOf (*t);

    for (const int x : { 2, 29, 180, w - 4 })
        EXPECT_NEAR (thumbnailAlphaAt (dimmed, x, h / 2), 0.3f, 0.02f) << "column " << x;

    for (const int x : { 30, 100, 179 })
        EXPECT_NEAR (thumbnailAlphaAt (dimmed, x, h / 2), 1.0f, 0.02f) << "column " << x;
}

TEST (AudioThumbnail, RendersTenMinutesOfStereoIntoAnImage)
{
    // 26,460,000 samples per channel, or 26,460 for each of the 1000 columns.
    const int n = 10 * 60 * 44100;
    juce::AudioSampleBuffer buffer (2, n);

    // One second of a slow ramp, copied: cheap to fill, not constant.
    for (int c = 0; c < 2; ++c)
    {
        auto* d = buffer.getWritePointer (c);

        for (int i = 0; i < 44100; ++i)
            d[i] = (float) (i % 441) / 441.0f - (c == 0 ? 0.5f : 0.2f);

        // The ramp repeats every 441 samples and so fits 100 times into the copied second, which
        // leaves no jump where the copies meet. The jmin keeps the last copy inside the buffer
        // should n stop being a whole number of seconds.
        for (int s = 44100; s < n; s += 44100)
            juce::FloatVectorOperations::copy (d + s, d, juce::jmin (44100, n - s));
    }

    const auto image = TovelAudioThumbnail::renderToImage (&buffer, 1000);
    // Asserted rather than expected, because the pixel checks below rely on this size.
    ASSERT_EQ (image.getWidth(), 1000);
    ASSERT_EQ (image.getHeight(), 150);

    int painted = 0;

    // Each lane is 75 rows high, so row 37 is the middle of the left one. 100 columns are sampled
    // and more than 90 must be covered, which leaves room for the ends of the shape.
    for (int x = 0; x < 1000; x += 10)
        painted += thumbnailAlphaAt (image, x, 37) > 0.5f ? 1 : 0;

    EXPECT_GT (painted, 90) << "the left lane's shape crosses its middle row";

    // Nothing to draw is no failure.
    EXPECT_TRUE (TovelAudioThumbnail::renderToImage (nullptr, 0).isNull());
    // A missing buffer still gives an image of the width asked for; it is the zero width above
    // that gives a null one.
    EXPECT_EQ (TovelAudioThumbnail::renderToImage (nullptr, 10).getWidth(), 10);
}

TEST (AudioThumbnail, APaintThatMeetsThePassDrawsNothingAndNeverWaits)
{
    auto t = syncThumbnail (100, 40, thumbnailChannels (1, 4000, halfAndQuarter), true);

    std::atomic<bool> held { false }, release { false };
    std::thread pass ([&] {
        // The lock has to be taken on another thread: a juce::CriticalSection is re-entrant, so
        // holding it on this thread would not keep the paint below from entering.
        const juce::ScopedLock sl (t->getLock());
        held = true;

        while (! release)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    // Painting before the other thread has the lock would draw the paths as usual and test
    // nothing.
    while (! held)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const auto start = std::chrono::steady_clock::now();
    const auto raced = paintOf (*t);
    const auto took = std::chrono::steady_clock::now() - start;
    // Set only after the paint has returned, so a paint that blocked on the lock would hang here;
    // the 200 ms limit below catches one that waits for a while and gives up. The join comes
    // before the checks, since a std::thread destroyed while joinable ends the program.
    release = true;
    pass.join();

    EXPECT_LT (took, std::chrono::milliseconds (200)) << "paint only tries the lock";

    int drawn = 0;

    for (int x = 0; x < 100; ++x)
        drawn += thumbnailAlphaAt (raced, x, 20) > 0.0f ? 1 : 0;

    EXPECT_EQ (drawn, 0);
    EXPECT_GT (thumbnailAlphaAt (paintOf (*t), 50, 20), 0.5f) << "the next paint draws the paths";
}

TEST (AudioThumbnail, DeletingItWhileItReadsAFileStopsThePassWithoutKillingIt)
{
    std::atomic<int> reads { 0 };
    std::atomic<bool> readerGone { false };

    auto t = std::make_unique<TovelAudioThumbnail>();
    t->setSize (200, 50);

    // About two seconds of reading: far beyond the destructor's 400 ms.
    t->setReader (std::make_unique<SlowReader> ((juce::int64) 100 * 65536, reads, readerGone));
    t->rebuildPaths (false);
    // Deleting earlier could come before the pass has started, and the case would then pass
    // without stopping anything.
    ASSERT_TRUE (pumpUntil ([&] { return reads.load() > 0; }));

    const auto start = std::chrono::steady_clock::now();
    t = nullptr;
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_LT (took, std::chrono::milliseconds (300)) << "the pass returns at its next block";
    EXPECT_TRUE (readerGone.load()) << "a pass that returned lets its reader go; a killed one never does";

    // A pass still running would get through about three times 65,536 samples in the 60 ms below,
    // so an unchanged count shows that reading has ended.
    const int readsAtDeletion = reads.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    EXPECT_EQ (reads.load(), readsAtDeletion);
    // Gives messages still queued for the deleted component a chance to be delivered while the
    // test is running.
    pumpFor (10);
}

TEST (AudioThumbnail, HundredRestartsInARowThenDeletionMidPass)
{
    // Long enough that every restart meets a running pass.
    auto channels = thumbnailChannels (2, 3 * 1000 * 1000, [] (int c, int i) { return c == 0 ? (float) (i % 1000) / 1000.0f : -0.5f * (float) (i % 7) / 7.0f; });
    // Built on this thread with the same size, buffers and normalising as the threaded one. Equal
    // input gives equal floats, which is why the bounds can be compared with == and need no
    // tolerance.
    const auto expected = syncThumbnail (1000, 120, channels, true);

    auto t = std::make_unique<TovelAudioThumbnail>();
    t->setNormalise (true);
    t->setSize (1000, 120);
    t->setBuffers (channels.first, channels.second);

    for (int i = 0; i < 100; ++i)
    {
        t->rebuildPaths (false);
        // Called directly instead of waiting for the message loop, which would merge the hundred
        // requests into few updates; this way each turn of the loop really restarts the pass.
        t->handleAsyncUpdate();
    }

    // isLoading alone wouldn't show that the result is that of the last pass, so the shape has to
    // match as well.
    ASSERT_TRUE (pumpUntil ([&] { return ! t->isLoading() && t->getLeftPath().getBounds() == expected->getLeftPath().getBounds(); }, 10000));
    EXPECT_EQ (t->getRightPath().getBounds(), expected->getRightPath().getBounds());

    // A restart while it reads a file hands the reader on to the next pass.
    std::atomic<int> reads { 0 };
    std::atomic<bool> readerGone { false };
    t->setReader (std::make_unique<SlowReader> ((juce::int64) 10 * 65536, reads, readerGone));

    for (int i = 0; i < 10; ++i)
    {
        t->rebuildPaths (false);
        t->handleAsyncUpdate();
    }

    // The reader must survive all ten restarts and go only when a pass is done with it.
    ASSERT_TRUE (pumpUntil ([&] { return readerGone.load(); }, 10000));
    // The full 655,360 samples show that the pass which finished had the whole file, however often
    // it was restarted. This is pumped for separately because the buffer may arrive after the
    // reader has gone.
    ASSERT_TRUE (pumpUntil ([&] { return juce::VariantBuffer::getBuffer (t->getLeftBuffer())->size == 10 * 65536; }));

    // And one deleted while its pass runs.
    t->setBuffers (channels.first, channels.second);
    t->rebuildPaths (false);
    t->handleAsyncUpdate();
    // The test's own vars still hold the two channels here, so the deletion ends the pass but not
    // the buffers it was working on.
    t = nullptr;
    pumpFor (20);
}

TEST (AudioThumbnail, TruncatedOrFailingSourcesGiveAPartialOrEmptyShape)
{
    ScopedTemporaryFolder folder ("velmora-thumbnail");
    const auto file = folder.getChildFile ("cut.wav");

    {
        juce::AudioSampleBuffer b (1, 100000);

        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, i % 2 == 0 ? 0.8f : -0.8f);

        juce::WavAudioFormat wav;
        // The writer takes over the stream. Its destruction at the end of this block flushes the
        // samples and completes the header, which has to happen before the file is loaded below.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    // The header still claims every sample; half of them are gone.
    juce::MemoryBlock whole;
    ASSERT_TRUE (file.loadFileAsData (whole));
    // 100,000 mono samples of 16 bits take 200,000 bytes after a short header. Keeping the first
    // half of the file leaves the header whole and a little under 50,000 samples.
    ASSERT_TRUE (file.replaceWithData (whole.getData(), whole.getSize() / 2));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> truncated (formats.createReaderFor (file));
    ASSERT_NE (truncated, nullptr);

    struct Case
    {
        const char* name;
        std::unique_ptr<juce::AudioFormatReader> reader;
        bool shape;
    };

    // Not const, because each reader is moved out of its case into the thumbnail.
    Case cases[] = { { "truncated file", std::move (truncated), true }, { "failing reads", std::make_unique<FailingReader>(), false } };

    for (auto& c : cases)
    {
        auto t = std::make_unique<TovelAudioThumbnail>();
        t->setRebuildOnResize (false);
        t->setSize (200, 50);
        t->setReader (std::move (c.reader));
        t->rebuildPaths (true);
        EXPECT_FALSE (t->isLoading()) << c.name;
        // Both sources are mono, so no right lane may appear.
        EXPECT_TRUE (t->getRightPath().isEmpty()) << c.name;

        const auto b = t->getLeftPath().getBounds();
        // The height is tested rather than isEmpty, since a silent source can still give a path
        // that is flat but not empty.
        EXPECT_EQ (b.getHeight() > 0.0f, c.shape) << c.name << ": what was read is drawn, failed reads stay silent";
        EXPECT_LE (b.getBottom(), 50.0f) << c.name;
    }
}

TEST (AudioThumbnail, HeadersThatLieCostNoMoreThanTheSamplesDelivered)
{
    struct Case
    {
        const char* name;
        juce::int64 length;
        unsigned int channels;
        double rate;
        int goodSamples;
        bool throws;
        // The samples the left buffer must hold after the pass, which is what could be read and
        // not what the header claims.
        int expectedSamples;
        bool shape;
    };

    // The cases are counted in the thumbnail's own read size so that goodSamples falls on the edge
    // of a read; LyingReader refuses any request that crosses it.
    const int block = TovelAudioThumbnail::readBlockSize;

    // The casts come before the shifts because 1 << 40 doesn't fit an int. A source without
    // channels still gives its three blocks of samples, but flat ones, while a negative length
    // counts as no samples at all.
    const Case cases[] = {
        { "2^27 samples claimed, one block there", (juce::int64) 1 << 27, 2, 44100.0, block, false, block, true },
        { "2^40 samples claimed, one block there", (juce::int64) 1 << 40, 2, 44100.0, block, false, block, true },
        { "reads throw after one block", (juce::int64) 1 << 40, 1, 44100.0, block, true, block, true },
        { "no channels: silence", 3 * block, 0, 44100.0, 3 * block, false, 3 * block, false },
        { "64 channels", 3 * block, 64, 44100.0, 3 * block, false, 3 * block, true },
        { "rate 0", 3 * block, 2, 0.0, 3 * block, false, 3 * block, true },
        { "negative length", -5, 2, 44100.0, 0, false, 0, false },
    };

    for (const auto& c : cases)
    {
        // Each header goes through the pass on this thread and on the loading thread. Both must
        // end in the same state, including the case whose reads throw.
        for (const bool onThread : { false, true })
        {
            auto t = std::make_unique<TovelAudioThumbnail>();
            t->setRebuildOnResize (false);
            t->setSize (200, 50);
            // Made anew for every run, because the thumbnail takes ownership of it.
            t->setReader (std::make_unique<LyingReader> (c.length, c.channels, c.rate, c.goodSamples, c.throws));
            t->rebuildPaths (! onThread);

            if (onThread)
                t->handleAsyncUpdate();

            ASSERT_TRUE (pumpUntil ([&] { return ! t->isLoading(); }, 10000)) << c.name;

            auto* left = juce::VariantBuffer::getBuffer (t->getLeftBuffer());
            ASSERT_NE (left, nullptr) << c.name;
            EXPECT_EQ (left->size, c.expectedSamples) << c.name;
            // size is the logical length and buffer.getNumSamples() the allocated one, which may
            // be up to twice as long to leave room for growth. With nothing read the limit is two
            // blocks. Allocating by the header would take 512 MiB per channel for 2^27 floats.
            EXPECT_LE ((juce::int64) left->buffer.getNumSamples(), (juce::int64) 2 * juce::jmax (block, c.expectedSamples)) << c.name << ": memory follows what was read";

            const auto b = t->getLeftPath().getBounds();
            EXPECT_LE (b.getBottom(), 50.0f) << c.name;
            EXPECT_EQ (b.getHeight() > 0.0f, c.shape) << c.name;
        }
    }
}

TEST (AudioThumbnail, InputsChangedDuringAPassAreNeverOverwrittenByIt)
{
    // Far from the file's 393,216 samples, so the size of the buffer shown at the end tells which
    // source it came from.
    const int n = 5000;
    auto fresh = thumbnailChannels (1, n, [] (int, int i) { return i % 2 == 0 ? 0.5f : -0.5f; });

    struct Case
    {
        const char* name;
        bool setNewBuffers;
    };

    for (const auto& c : { Case { "cleared while a file is read", false }, Case { "new buffers while a file is read", true } })
    {
        std::atomic<int> reads { 0 };
        std::atomic<bool> readerGone { false };

        auto t = std::make_unique<TovelAudioThumbnail>();
        t->setRebuildOnResize (false);
        t->setSize (200, 50);
        t->setReader (std::make_unique<SlowReader> ((juce::int64) 6 * 65536, reads, readerGone));
        t->rebuildPaths (false);
        t->handleAsyncUpdate();
        // From here on a pass is reading the file, so the change below meets it at work.
        ASSERT_TRUE (pumpUntil ([&] { return reads.load() > 0; })) << c.name;

        if (c.setNewBuffers)
        {
            // As a display does when it is handed a buffer: the file goes, the buffer comes, and
            // the pass restarts.
            t->setReader (nullptr);
            t->setBuffers (fresh.first, fresh.second);
            t->rebuildPaths (false);
            t->handleAsyncUpdate();
        }
        else
        {
            t->clear();
        }

        ASSERT_TRUE (pumpUntil ([&] { return readerGone.load(); }, 10000)) << c.name << ": the reader is let go, not handed on";
        // Time for a late result of the old pass to arrive. Checked any sooner, an overwrite that
        // was still queued would go unnoticed.
        pumpFor (50);

        auto* shown = juce::VariantBuffer::getBuffer (t->getLeftBuffer());

        if (c.setNewBuffers)
        {
            ASSERT_NE (shown, nullptr) << c.name;
            EXPECT_EQ (shown->size, n) << c.name;
            // Pumped for, because the pass over the new buffers runs on the loading thread and may
            // finish later than the old reader goes.
            EXPECT_TRUE (pumpUntil ([&] { return ! t->isLoading() && t->getLeftPath().getBounds().getHeight() > 0.0f; })) << c.name;
        }
        else
        {
            EXPECT_EQ (shown, nullptr) << c.name;
            EXPECT_TRUE (t->getLeftPath().isEmpty()) << c.name << ": nothing of the file is drawn";
            // After clear() the thumbnail keeps reporting that it loads although the file's reader
            // is gone, so isLoading doesn't prove that a pass is running.
            EXPECT_TRUE (t->isLoading()) << c.name;
        }
    }
}
