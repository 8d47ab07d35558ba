#include "core/threading/ThreadAssert.h"

#include <gtest/gtest.h>

namespace velmora::test
{

namespace
{
// Thread contracts are checked in every test executable that stands on the engine core: a call on
// the wrong thread fails the running test.
const bool threadContractsChecked = [] {
    tovel::ThreadAssert::setFailureHandler ([] (const char* text) { ADD_FAILURE() << text; });
    tovel::ThreadAssert::setEnabled (true);
    return true;
}();
} // namespace

} // namespace velmora::test
