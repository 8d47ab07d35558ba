// Modules that play a pooled audio file, deleted while the loading thread reads their file
// again: a reload tells every module that shows the file at once, on the loading thread.

#include "support/AudioFixtures.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "tv_modules/effects/ConvolutionEffect.h"
#include "tv_modules/modulators/AudioFileEnvelope.h"
#include "tv_modules/synths/AudioLooper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace tovel;
using namespace velmora::test;

TEST (AudioFileModuleLifetime, ModulesDeletedWhileTheLoadingThreadReloadsTheirFileAreSafe)
{
    // The sanitizer builds see a reload that meets a module whose own part is already torn down
    // (its file lock, its voices) or whose type is being unwound.
    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-reloaded-file" };
    const auto file = folder.getChildFile ("impulse.wav");
    juce::AudioSampleBuffer b (1, 256);

    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 1.0f - (float) i / (float) b.getNumSamples());

    ASSERT_TRUE (writeWav (file, b, 44100.0, 16));

    struct Kind
    {
        const char* name;
        std::function<std::unique_ptr<AudioSampleProcessor> (MainController*)> make;
    };

    const Kind kinds[] = {
        { "AudioLooper", [] (MainController* m) { return std::make_unique<AudioLooper> (m, "looper", 2); } },
        { "AudioFileEnvelope", [] (MainController* m) { return std::make_unique<AudioFileEnvelope> (m, "env", Modulation::GainMode); } },
        { "ConvolutionEffect", [] (MainController* m) { return std::make_unique<ConvolutionEffect> (m, "conv"); } },
    };

    for (const auto& kind : kinds)
    {
        auto first = kind.make (&mc);
        first->setLoadedFile (file.getFullPathName());
        auto* pool = first->getPool();
        ASSERT_NE (pool, nullptr) << kind.name;
        const PoolHelpers::Reference ref (&mc, file.getFullPathName(), FileHandlerBase::AudioFiles);
        const int listenersBefore = pool->getNumListeners();

        // The reload's own notice, as the pool sends it once it has read the file again; a
        // module is built and loads its file between two of them, and is deleted during one.
        std::mutex gate;
        std::atomic<bool> done { false };
        std::atomic<int> reloads { 0 };
        std::thread loading ([&] {
            while (! done.load())
            {
                {
                    const std::lock_guard<std::mutex> wait (gate);
                }

                pool->sendPoolChangeMessage (PoolBase::Reloaded, juce::sendNotification, ref);
                ++reloads;
            }
        });

        for (int i = 0; i < 150; ++i)
        {
            std::unique_ptr<AudioSampleProcessor> m;

            {
                const std::lock_guard<std::mutex> hold (gate);
                m = kind.make (&mc);
                m->setLoadedFile (file.getFullPathName());
            }

            if (i % 10 == 0)
                pumpFor (1);
            else
                std::this_thread::yield();

            m.reset();
        }

        done = true;
        loading.join();
        pumpFor (20);

        EXPECT_GT (reloads.load(), 0) << kind.name;
        EXPECT_EQ (pool->getNumListeners(), listenersBefore) << kind.name << ": every deleted module left";
    }
}
