// Opening the plug-in in a fresh process, as a host that loads a project does: each round starts
// a new process, which loads the VST2 library, creates and opens the effect, prepares it and
// renders its first block ("open_ms", the library load included), then closes and unloads it
// ("close_ms"). "resident_mb" is what the instance added to the process's resident memory before
// any note, split into "anon_mb" (the instance's own memory) and "file_mb" (mapped file pages: the
// library's code and data, sample files). The file part also depends on how the system caches the
// files (a library written in large pieces is cached in large folios, which are mapped whole), so
// compare builds whose libraries were copied the same way. The reference is the host tests'
// minimal VST2 plug-in opened the same way (the loader's and the process's own floor).
//
// The demo piano plays when its samples are installed for the user (scripts/install-demo-samples.sh);
// the process then loads the sample map from the real monolith.

#include "PluginInstance.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

/** One "Rss...:" line of /proc/self/status in MB (0 where it is missing). */
double statusMegabytes (const char* key)
{
    std::ifstream status ("/proc/self/status");
    const std::string wanted = std::string (key) + ":";

    for (std::string name; status >> name;)
    {
        if (name == wanted)
        {
            double kilobytes = 0.0;
            status >> kilobytes;
            return kilobytes / 1024.0;
        }
    }

    return 0.0;
}

double millisecondsSince (std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
}

/** One round in this process: prints "open_ms close_ms resident_mb anon_mb file_mb". */
int probe (const std::string& pluginPath)
{
    constexpr int blockSize = 512;
    std::vector<float> left (blockSize), right (blockSize);
    float* outputs[] = { left.data(), right.data() };
    float* inputs[] = { nullptr, nullptr };

    const double residentBefore = residentMegabytes();
    const double anonBefore = statusMegabytes ("RssAnon"), fileBefore = statusMegabytes ("RssFile");
    const auto t0 = std::chrono::steady_clock::now();
    double openMs = 0.0, residentAfter = 0.0, anonAfter = 0.0, fileAfter = 0.0;

    {
        velmora::vsthost::PluginInstance plugin (pluginPath);
        plugin.open();
        plugin.setSampleRate (48000.0);
        plugin.setBlockSize (blockSize);
        plugin.resume();
        plugin.startProcessing();
        plugin.processReplacing (inputs, outputs, blockSize);
        openMs = millisecondsSince (t0);
        residentAfter = residentMegabytes();
        anonAfter = statusMegabytes ("RssAnon");
        fileAfter = statusMegabytes ("RssFile");
        benchmark::DoNotOptimize (left.data());
    }

    const double closeMs = millisecondsSince (t0) - openMs;
    std::printf ("%.3f %.3f %.3f %.3f %.3f\n", openMs, closeMs, residentAfter - residentBefore, anonAfter - anonBefore, fileAfter - fileBefore);
    return 0;
}

std::string self;

void openInFreshProcess (benchmark::State& state, const char* pluginPath)
{
    std::vector<double> opens, closes, resident, anon, file;

    for (auto _ : state)
    {
        juce::ChildProcess child;

        if (! child.start (juce::StringArray { self.c_str(), "--probe", pluginPath }))
        {
            state.SkipWithError ("the probe process did not start");
            return;
        }

        const auto out = juce::StringArray::fromTokens (child.readAllProcessOutput().trim(), " ", "");

        if (child.getExitCode() != 0 || out.size() != 5)
        {
            state.SkipWithError ("the probe process failed");
            return;
        }

        opens.push_back (out[0].getDoubleValue());
        closes.push_back (out[1].getDoubleValue());
        resident.push_back (out[2].getDoubleValue());
        anon.push_back (out[3].getDoubleValue());
        file.push_back (out[4].getDoubleValue());
        state.SetIterationTime (opens.back() * 0.001);
    }

    auto mean = [] (const std::vector<double>& v) {
        double sum = 0.0;

        for (double x : v)
            sum += x;

        return v.empty() ? 0.0 : sum / (double) v.size();
    };

    state.counters["open_ms"] = mean (opens);
    state.counters["close_ms"] = mean (closes);
    state.counters["resident_mb"] = mean (resident);
    state.counters["anon_mb"] = mean (anon);
    state.counters["file_mb"] = mean (file);
}

// VELMORA_BENCH_PLUGIN names another build of the plug-in (an older one, side by side).
void VelmoraFreshProcess (benchmark::State& state)
{
    const char* other = std::getenv ("VELMORA_BENCH_PLUGIN");
    openInFreshProcess (state, other != nullptr ? other : VELMORA_PLUGIN_PATH);
}

void MinimalVst2FreshProcess (benchmark::State& state) { openInFreshProcess (state, VELMORA_MINIMAL_PLUGIN_PATH); }
} // namespace

BENCHMARK (VelmoraFreshProcess)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (MinimalVst2FreshProcess)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--probe") == 0)
        return probe (argv[2]);

    self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
