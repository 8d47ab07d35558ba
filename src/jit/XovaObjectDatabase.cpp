#include "jit/XovaObjectDatabase.h"

#include "jit/ChainType.h"
#include "jit/Compiler.h"
#include "jit/EventWrapper.h"
#include "jit/PrepareSpecs.h"
#include "jit/RampType.h"

namespace xova
{

namespace jit
{
StructType::Ptr PrepareSpecs::createComplexType()
{
    StructType::Ptr type (new StructType (NamespacedIdentifier ("PrepareSpecs")));
    const PrepareSpecs sample;
    type->addExternalMember ("numChannels", &sample, sample.numChannels);
    type->addExternalMember ("blockSize", &sample, sample.blockSize);
    type->addExternalMember ("sampleRate", &sample, sample.sampleRate);
    return type;
}
} // namespace jit

void XovaObjectDatabase::registerObjects (jit::Compiler& compiler)
{
    auto& handler = compiler.getNamespaceHandler();

    // The handler keeps a type it already has, so registering twice changes nothing.
    handler.registerComplexType (jit::_ramp<float>::createComplexType ("sfloat").get());
    handler.registerComplexType (jit::_ramp<double>::createComplexType ("sdouble").get());
    handler.registerComplexType (jit::PrepareSpecs::createComplexType().get());
    handler.registerComplexType (jit::EventWrapper::createComplexType().get());

    // Last: the chain's prepare takes the PrepareSpecs registered above.
    jit::ChainType::registerChain (compiler);
}

} // namespace xova
