/*
 * Offers three kind registries as one, keeping a flat copy of their lists that maps an index to a
 * type id. Creation hands that id to the kind registry that knows it, and menus and constrainers
 * are passed on to all three.
 */
#include "core/factories/ModulatorChainFactoryType.h"

namespace tovel
{

ModulatorChainFactoryType::ModulatorChainFactoryType (int voices, Modulation::Mode m, Processor* o)
    : FactoryType (o),
      numVoices (voices),
      mode (m),
      voiceStartFactory (std::make_unique<VoiceStartModulatorFactoryType> (voices, m, o)),
      timeVariantFactory (std::make_unique<TimeVariantModulatorFactoryType> (m, o)),
      envelopeFactory (std::make_unique<EnvelopeModulatorFactoryType> (o))
{
    envelopeFactory->setMode (m);
    envelopeFactory->setNumVoices (voices);

    // Copied once, so a constrainer set later does not shorten this list or shift its indices.
    typeList.addArray (voiceStartFactory->getAllowedTypes());
    typeList.addArray (timeVariantFactory->getAllowedTypes());
    typeList.addArray (envelopeFactory->getAllowedTypes());
}

ModulatorChainFactoryType::~ModulatorChainFactoryType() = default;

Processor* ModulatorChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    // An index of -1 or one equal to the list size yields an empty entry, whose null type ends the
    // call below.
    const auto entry = juce::isPositiveAndBelow (typeIndex, typeList.size()) ? typeList.getReference (typeIndex) : ProcessorEntry();

    if (entry.type.isNull())
        return nullptr;

    // Searching by type id avoids offset arithmetic, because an index in the combined list is not
    // an index in a kind's own list.
    for (FactoryType* f : { (FactoryType*) voiceStartFactory.get(), (FactoryType*) timeVariantFactory.get(), (FactoryType*) envelopeFactory.get() })
        if (f->getTypeIndex (entry.type) != -1)
            return f->createProcessorByType (entry.type, id);

    return nullptr;
}

int ModulatorChainFactoryType::fillPopupMenu (juce::PopupMenu& m, int startIndex)
{
    juce::PopupMenu voiceStart, timeVariant, envelopes;

    // Each call starts at the id the previous one returned: if the first returns 6, the
    // time-variant items start at 6, so ids never overlap.
    int next = voiceStartFactory->fillPopupMenu (voiceStart, startIndex);
    next = timeVariantFactory->fillPopupMenu (timeVariant, next);
    next = envelopeFactory->fillPopupMenu (envelopes, next);

    m.addSubMenu ("VoiceStart", voiceStart, true);
    m.addSubMenu ("TimeVariant", timeVariant, true);
    m.addSubMenu ("Envelopes", envelopes, true);

    return next;
}

void ModulatorChainFactoryType::setConstrainer (Constrainer* c, bool ownConstrainer)
{
    FactoryType::setConstrainer (c, ownConstrainer);

    // Passing false leaves ownership with the base call above at most, so the constrainer is not
    // deleted more than once.
    voiceStartFactory->setConstrainer (c, false);
    envelopeFactory->setConstrainer (c, false);
    timeVariantFactory->setConstrainer (c, false);
}

} // namespace tovel
