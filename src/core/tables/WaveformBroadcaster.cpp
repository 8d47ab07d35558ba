/*
 * Carries changed waveform tables from the module to its connected displays: the updater's tick
 * consumes the changed flag, fetches each table and pushes it to the displays showing that index,
 * which are held only weakly.
 */
#include "core/tables/WaveformBroadcaster.h"

namespace tovel
{

WaveformBroadcaster::WaveformBroadcaster() = default;

WaveformBroadcaster::~WaveformBroadcaster()
{
    updater.stop();
}

void WaveformBroadcaster::updateDisplays()
{
    // Clearing the flag before the tables are read means that an updateData() arriving during the
    // loop sets it again and gets another pass on a later tick.
    if (! changed.exchange (false, std::memory_order_acq_rel))
        return;

    const int numTables = getNumWaveformDisplays();

    for (int i = 0; i < numTables; ++i)
    {
        const float* values = nullptr;
        int numValues = 0;
        float normalizeValue = 1.0f;
        getWaveformTableValues (i, &values, numValues, normalizeValue);

        // A display may disconnect itself while it rebuilds, so walk a copy.
        const auto current = displays;

        for (auto& d : current)
            if (auto* display = d.get())
                if (display->getDisplayIndex() == i)
                    display->setTableValues (values, numValues, normalizeValue);
    }
}

void WaveformBroadcaster::addWaveformDisplay (Display* d)
{
    if (d == nullptr)
        return;

    // Entries of deleted displays are purged here, before the duplicate check.
    displays.removeIf ([] (const juce::WeakReference<Display>& w) { return w.get() == nullptr; });

    for (auto& w : displays)
        if (w.get() == d)
            return;

    displays.add (d);

    if (! updater.isTimerRunning() && updater.getStoredInterval() != 30)
        updater.startTimer (30);
}

void WaveformBroadcaster::removeWaveformDisplay (Display* d)
{
    displays.removeIf ([d] (const juce::WeakReference<Display>& w) { return w.get() == nullptr || w.get() == d; });
}

} // namespace tovel
