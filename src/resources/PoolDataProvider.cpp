#include "PoolDataProvider.h"

#include "PoolHelpers.h"

namespace tovel
{

bool PoolBase::DataProvider::Compressor::writeMidi (juce::OutputStream& output, const SharedFileReference<juce::MidiFile>& data, const juce::File&) const
{
    return data.getFile()->writeTo (output, 1);
}

void PoolBase::DataProvider::Compressor::readMidi (juce::InputStream* input, SharedFileReference<juce::MidiFile>& data) const
{
    PoolHelpers::loadData (std::unique_ptr<juce::InputStream> (input), data);
}

} // namespace tovel
