/*
 * Connects a wrapped MdaEffect to the master effect interface, covering its name, preparation and
 * saved state. Export and restore both walk the wrapped effect's parameters and use the titles as
 * property names, so changing a title breaks the link to saved presets.
 */
#include "MdaEffectWrapper.h"

namespace tovel
{

// The wrapped effect must not be null, as its title is read here. That works because effect is
// declared, and so initialised, before typeId.
MdaEffectWrapper::MdaEffectWrapper (MainController* mc, const juce::String& id, std::unique_ptr<MdaEffect> wrappedEffect)
    : MasterEffectProcessor (mc, id),
      effect (std::move (wrappedEffect)),
      typeId (effect->getEffectTitle())
{
}

MdaEffectWrapper::~MdaEffectWrapper() = default;

void MdaEffectWrapper::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // The master effect's preparation, so switching the effect off fades like every other
    // master effect instead of clicking.
    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    // The buffer only grows: 512 samples per block gives 1024, and a later 256 keeps that size.
    if (samplesPerBlock > 0 && copyBuffer.getNumSamples() < 2 * samplesPerBlock)
        copyBuffer.setSize (2, 2 * samplesPerBlock);

    effect->setSampleRate (newSampleRate);
}

juce::ValueTree MdaEffectWrapper::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    for (int i = 0; i < effect->getParameterCount(); ++i)
    {
        juce::String title;
        effect->getParameterTitle (i, title);
        // getAttribute is virtual, so a value that a derived effect keeps itself is saved in place
        // of the wrapped parameter.
        v.setProperty (title, (double) getAttribute (i), nullptr);
    }

    return v;
}

void MdaEffectWrapper::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    for (int i = 0; i < effect->getParameterCount(); ++i)
    {
        juce::String title;
        effect->getParameterTitle (i, title);
        restoreAttribute (v, title, i, 0.0);
    }
}

juce::Range<float> MdaEffectWrapper::getAttributeRange (int index) const
{
    // The wrapped effects' parameters are normalised to 0..1.
    return juce::isPositiveAndBelow (index, getNumAttributes()) ? juce::Range<float> (0.0f, 1.0f) : Processor::getAttributeRange (index);
}
} // namespace tovel
