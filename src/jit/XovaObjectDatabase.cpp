#include "jit/XovaObjectDatabase.h"

#include "jit/Compiler.h"

namespace xova
{

// Least form until the built-in object types are built: registers nothing yet.
void XovaObjectDatabase::registerObjects (jit::Compiler&) {}

} // namespace xova
