#pragma once

#include <asmjit/core.h>

namespace xova::jit
{

/** The one place that decides how compiled code passes arguments: System V on Linux, Win64 for
    the Windows build. Signatures of compiled functions, calls out to natives and the typed calls
    into compiled code all take it from here. Win64 puts arguments in slots by position (the
    hidden object pointer takes RCX), keeps XMM6 to XMM15 and reserves 32 bytes of shadow space
    per call; natives called from compiled code are noexcept, as nothing unwinds through its
    frames. [any thread] */
enum class CallingConvention
{
    SystemV,
    Win64
};

constexpr CallingConvention hostCallingConvention() noexcept
{
#if defined(_WIN64) || defined(_WIN32)
    return CallingConvention::Win64;
#else
    return CallingConvention::SystemV;
#endif
}

inline asmjit::CallConvId toAsmjitCallConv (CallingConvention convention) noexcept
{
    return convention == CallingConvention::Win64 ? asmjit::CallConvId::kX64Windows : asmjit::CallConvId::kX64SystemV;
}

} // namespace xova::jit
