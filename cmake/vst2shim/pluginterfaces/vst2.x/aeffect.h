// The VST2 SDK header JUCE's VST2 wrapper asks for, served by Debian's free re-implementation.
#pragma once
#include <pluginterfaces/fst/aeffect.h>
