/*
 * Mixes channels of one buffer into other channels of the same buffer, following the sends of the
 * routing matrix, and hands the matrix the peaks before and after while meters are wanted.
 */
#include "RouteEffect.h"

namespace tovel
{

namespace
{
void sendPeaks (RoutableProcessor::MatrixData& matrix, const juce::AudioSampleBuffer& buffer, bool isSource) noexcept
{
    float peaks[RoutableProcessor::MatrixData::maxNumChannels] {};
    const int numChannels = juce::jmin (buffer.getNumChannels(), RoutableProcessor::MatrixData::maxNumChannels);

    for (int ch = 0; ch < numChannels; ++ch)
        peaks[ch] = buffer.getMagnitude (ch, 0, buffer.getNumSamples());

    matrix.setGainValues (peaks, isSource);
}
} // namespace

RouteEffect::RouteEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    completeModulationChainSetup();
}

RouteEffect::~RouteEffect() = default;

void RouteEffect::renderWholeBuffer (juce::AudioSampleBuffer& buffer)
{
    auto& matrix = getMatrix();
    const bool meters = matrix.areMetersWanted();

    if (meters)
        sendPeaks (matrix, buffer, true);

    const int numChannels = juce::jmin (buffer.getNumChannels(), matrix.getNumSourceChannels());
    const int numDestinations = juce::jmin (buffer.getNumChannels(), matrix.getNumDestinationChannels());

    // Sources run in ascending order and in place, so sends can chain: with 0 to 2 and 2 to 4,
    // channel 4 also receives channel 0, because channel 2 already holds it. A send that is
    // negative or not below numDestinations is skipped.
    for (int i = 0; i < numChannels; ++i)
    {
        const int send = matrix.getSendForSourceChannel (i);

        if (juce::isPositiveAndBelow (send, numDestinations))
            buffer.addFrom (send, 0, buffer, i, 0, buffer.getNumSamples());
    }

    if (meters)
        sendPeaks (matrix, buffer, false);
}

} // namespace tovel
