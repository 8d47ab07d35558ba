/*
 * Plays held keys back as a tempo-synced pattern: each step picks notes from the keys, applies
 * that step's semitone, velocity and length sliders, and schedules the next step on a synth timer.
 * onInit() builds the controls, and onControl() turns their changes into atomics and bits in
 * pendingActions. The event callbacks first call applyPendingActions(), so the key lists and the
 * play position are not altered from onControl() itself. The first accepted note-on starts a run
 * through runStep(), onTimer() continues it, and stop() ends it or only rewinds it. heldKeys keeps
 * the order of playing and sortedHeldKeys the order of pitch, and each step copies both into its
 * sequences.
 */
#include "scripting/hardcoded/Arpeggiator.h"

#include "core/controller/MainController.h"
#include "core/events/EventIdTable.h"
#include "core/synths/ModulatorSynth.h"
#include "tools/SaturatingCasts.h"
#include "tools/TempoSyncTable.h"

#include <algorithm>
#include <cmath>

namespace tovel
{

namespace
{
using ArpC = ScriptingApi::Content::ScriptComponent;

void arpSet (ArpC* c, const char* property, const juce::var& value)
{
    c->changeProperty (juce::Identifier (property), value, juce::dontSendNotification);
}

// Wraps in both directions, which a plain % does not: for index -1 and size 4, -1 % 4 is -1,
// adding 4 gives 3, and the last % keeps 3. A size of 0 gives index 0 instead of a division by
// zero.
int arpWrap (int index, int size) noexcept
{
    return size > 0 ? ((index % size) + size) % size : 0;
}
} // namespace

//==============================================================================
template <int Capacity>
void Arpeggiator::ArpKeyList<Capacity>::removeNote (int note) noexcept
{
    // Compacts in place: the write position never passes the read position, so no unread key is
    // overwritten and the remaining keys keep their order. A note that is not in the list changes
    // nothing.
    int w = 0;

    for (int r = 0; r < size; ++r)
        if (keys[(size_t) r].note != note)
            keys[(size_t) w++] = keys[(size_t) r];

    size = w;
}

template <int Capacity>
int Arpeggiator::ArpKeyList<Capacity>::indexOfNote (int note) const noexcept
{
    // Compares the note number alone, so the same note on two channels counts as one key.
    for (int i = 0; i < size; ++i)
        if (keys[(size_t) i].note == note)
            return i;

    return -1;
}

template <int Capacity>
void Arpeggiator::ArpKeyList<Capacity>::sortByNote() noexcept
{
    // An insertion sort: stable like std::stable_sort, but without its temporary buffer, which
    // would be an allocation on the audio thread. The list is sorted but for its newest key.
    for (int i = 1; i < size; ++i)
    {
        // Copied out because the shifting below overwrites this slot. With 60, 67, 64 the last key
        // is lifted out, 67 moves up one place and 64 lands between them.
        const auto key = keys[(size_t) i];
        int j = i;

        for (; j > 0 && keys[(size_t) j - 1].note > key.note; --j)
            keys[(size_t) j] = keys[(size_t) j - 1];

        keys[(size_t) j] = key;
    }
}

//==============================================================================
Arpeggiator::Arpeggiator (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    // Comes before the initial values that onInit() stores in the same array; zeroing afterwards
    // would erase them.
    for (auto& v : controlValues)
        v.store (0.0);

    // Neutral expression: slide at 64, bend at 8192, the centre of its 14-bit range, and no
    // pressure. onNoteOn() returns a channel to the same values.
    mpeSlide.fill (64);
    mpeBend.fill (8192);
    mpePressure.fill (0);

    runOnInit();

    for (const char* name : { "Bypass", "Reset", "NumSteps", "StepReset", "Stride", "SortKeys", "Tempo", "Direction", "OctaveRange", "Shuffle", "CurrentStep", "EnableTieNotes", "InputChannel", "OutputChannel", "MPEStartChannel", "Hold" })
        addParameterName (name);

    auto& mpe = mc->getMidiControlAutomationHandler().getMPEData();
    // Takes over the current mode, since onModeChanged() only reports later changes.
    mpeMode.store (mpe.isMpeEnabled());
    mpe.addListener (this);
}

Arpeggiator::~Arpeggiator()
{
    // The listener list holds a plain pointer to this object, so it has to be taken out before the
    // object goes.
    getMainController()->getMidiControlAutomationHandler().getMPEData().removeListener (this);
}

SliderPackData* Arpeggiator::getSliderPackData (int index)
{
    // Any index other than 1 or 2 falls back to the first pack.
    auto* p = packs[index == 1 ? 1u : (index == 2 ? 2u : 0u)];
    return p != nullptr ? &p->getSliderPackData() : nullptr;
}

const SliderPackData* Arpeggiator::getSliderPackData (int index) const
{
    return const_cast<Arpeggiator*> (this)->getSliderPackData (index);
}

void Arpeggiator::onModeChanged (bool isEnabled)
{
    // The mode is stored before the flag is raised, so the callback that picks up the flag already
    // sees the new mode when it stops the old notes.
    mpeMode.store (isEnabled);
    pendingActions.fetch_or (pendingMpeChange);
}

double Arpeggiator::getArpHostTempo() const
{
    return getMainController()->getCurrentBpm();
}

float Arpeggiator::getSliderPackValue (const ScriptingApi::Content::ScriptComponent* pack, int index) noexcept
{
    // A null pointer or another kind of component fails the cast and reads as 0.
    auto* p = dynamic_cast<const ScriptingApi::Content::ScriptSliderPack*> (pack);

    if (p == nullptr || index < 0)
        return 0.0f;

    return p->getSliderPackData().getValue (index);
}

float Arpeggiator::packValue (int pack, int index) const noexcept
{
    // Pack 0 holds the semitones, 1 the velocities and 2 the lengths, in the order onInit() fills
    // the array.
    auto* p = packs[(size_t) pack];
    return p != nullptr ? p->getSliderPackData().getValue (index) : 0.0f;
}

int Arpeggiator::lengthPackSize() const noexcept
{
    return packs[2] != nullptr ? packs[2]->getSliderPackData().getNumSliders() : 0;
}

//==============================================================================
ScriptingApi::Content::ScriptComponent* Arpeggiator::createLabel (const juce::Identifier& name, const juce::String& text, ScriptingApi::Content::ScriptComponent* target)
{
    // The label takes its place from the target, so the target must be positioned first. A pack at
    // y 290 gets its label at y 270.
    const int tx = (int) target->getScriptObjectPropertyAt (ArpC::x);
    const int ty = (int) target->getScriptObjectPropertyAt (ArpC::y);
    auto* label = content().addComponent<ScriptingApi::Content::ScriptLabel> (name, tx, ty - 20);
    label->setPosition (tx, ty - 20, target->getWidth(), 20);
    label->setValue (text);
    label->setScriptObjectProperty (ArpC::text, text);
    arpSet (label, "alignment", "left");
    label->setScriptObjectProperty (ArpC::saveInPreset, false);
    arpSet (label, "fontName", "Oxygen");
    arpSet (label, "fontStyle", "Bold");
    arpSet (label, "editable", false);
    arpSet (label, "multiline", false);
    return label;
}

void Arpeggiator::onInit()
{
    using Slider = ScriptingApi::Content::ScriptSlider;
    using Button = ScriptingApi::Content::ScriptButton;
    using Combo = ScriptingApi::Content::ScriptComboBox;
    using Pack = ScriptingApi::Content::ScriptSliderPack;

    auto& c = content();
    c.setWidth (800);
    c.setHeight (550);

    // The audio thread's lists have fixed room; a restore starts them afresh.
    heldKeys.clear();
    sortedHeldKeys.clear();
    sustainedKeys.clear();
    sequence.clear();
    sortedSequence.clear();
    numPendingNoteIds = 0;
    numChordNoteIds = 0;
    // The shortest note is an 80th of a second, or 12.5 ms. The fallback of 551 samples is what
    // 44100 Hz gives, for a sample rate that is not known yet; onNoteOn() computes it again.
    minNoteLength = getSampleRate() > 0.0 ? (int) (getSampleRate() / 80.0) : 551;

    auto* bypass = c.addComponent<Button> ("BypassButton", 0, 10);
    bypass->setScriptObjectProperty (ArpC::width, 74);
    bypass->setScriptObjectProperty (ArpC::text, "Bypass");

    auto* reset = c.addComponent<Button> ("ResetButton", 74, 10);
    arpSet (reset, "isMomentary", true);
    reset->setScriptObjectProperty (ArpC::width, 64);
    reset->setScriptObjectProperty (ArpC::text, "Reset");

    auto* numStep = c.addComponent<Slider> ("NumStepSlider", 10, 110);
    numStep->setScriptObjectProperty (ArpC::text, "Num Steps");
    arpSet (numStep, "min", 1);
    arpSet (numStep, "max", 128);
    arpSet (numStep, "stepSize", "1");
    arpSet (numStep, "defaultValue", "4");

    auto* stepReset = c.addComponent<Slider> ("StepReset", 10, 170);
    stepReset->setScriptObjectProperty (ArpC::text, "Step Reset");
    arpSet (stepReset, "max", 128);
    arpSet (stepReset, "stepSize", "1");

    auto* stride = c.addComponent<Slider> ("StepSkipSlider", 10, 230);
    stride->setScriptObjectProperty (ArpC::text, "Stride");
    arpSet (stride, "min", -12);
    arpSet (stride, "max", 12);
    arpSet (stride, "stepSize", "1");
    arpSet (stride, "middlePosition", 0);

    auto* sortKeys = c.addComponent<Button> ("SortKeysButton", 10, 300);
    sortKeys->setScriptObjectProperty (ArpC::text, "Sort Keys");

    auto* speed = c.addComponent<Slider> ("SpeedKnob", 10, 340);
    arpSet (speed, "mode", "TempoSync");
    speed->setScriptObjectProperty (ArpC::text, "Speed");

    auto* sequenceBox = c.addComponent<Combo> ("SequenceComboBox", 10, 410);
    sequenceBox->setScriptObjectProperty (ArpC::text, "Direction");
    arpSet (sequenceBox, "items", "Up\nDown\nUp-Down\nDown-Up\nRandom\nChords");

    auto* octave = c.addComponent<Slider> ("OctaveRange", 10, 445);
    arpSet (octave, "min", -2);
    arpSet (octave, "max", 4);
    arpSet (octave, "stepSize", "1");

    auto* shuffle = c.addComponent<Slider> ("Shuffle", 150, 445);
    arpSet (shuffle, "mode", "NormalizedPercentage");

    auto* current = c.addComponent<Slider> ("CurrentValue", 160, 400);
    current->setScriptObjectProperty (ArpC::width, 512);
    current->setScriptObjectProperty (ArpC::height, 16);
    arpSet (current, "max", 4);
    current->setScriptObjectProperty (ArpC::bgColour, (juce::int64) 0x13ffffff);
    current->setScriptObjectProperty (ArpC::itemColour, (juce::int64) 0x28ffffff);
    current->setScriptObjectProperty (ArpC::itemColour2, 0);
    // This slider is a display that showStep() writes to, so it is disabled and stays out of the
    // preset.
    current->setScriptObjectProperty (ArpC::saveInPreset, false);
    arpSet (current, "style", "Horizontal");
    current->setScriptObjectProperty (ArpC::enabled, false);
    arpSet (current, "stepSize", "1");

    auto* tieButton = c.addComponent<Button> ("EnableTie", 0, 70);
    tieButton->setScriptObjectProperty (ArpC::text, "Tie 100%");
    tieButton->setScriptObjectProperty (ArpC::width, 85);

    auto* panel = c.addComponent<ScriptingApi::Content::ScriptPanel> ("packBg", 150, 5);
    panel->setPosition (150, 5, 532, 422);

    // The packs differ in row, range, step and default value. Their four sliders match the initial
    // step count of 4.
    auto makePack = [&c] (const char* name, int y, double minimum, double maximum, const juce::var& step, float initial) {
        auto* p = c.addComponent<Pack> (name, 160, y);
        p->setScriptObjectProperty (ArpC::width, 512);
        arpSet (p, "min", minimum);
        arpSet (p, "max", maximum);
        arpSet (p, "sliderAmount", 4);
        arpSet (p, "stepSize", step);
        p->getSliderPackData().setDefaultValue (initial);
        return p;
    };

    auto* semitones = makePack ("SemiToneSliderPack", 30, -24, 24, 1, 0.0f);
    auto* velocities = makePack ("VelocitySliderPack", 160, 1, 127, "1", 127.0f);
    auto* lengths = makePack ("LengthSliderPack", 290, 0, 100, "1", 75.0f);

    auto* input = c.addComponent<Combo> ("ChannelSelector", 300, 460);
    auto* output = c.addComponent<Combo> ("OutputChannelSelector", 300, 515);
    auto* mpeStart = c.addComponent<Combo> ("MPEStartChannel", 450, 460);
    auto* mpeEnd = c.addComponent<Combo> ("MPEEndChannel", 450, 515);
    mpeEnd->setScriptObjectProperty (ArpC::text, "MPE End Channel");

    // Combo box values count from 1. In these two boxes the extra first entry makes channel n item
    // n + 1, which is why onControl() subtracts 1.
    input->addItem ("All Channels");
    output->addItem ("Use input channel");
    mpeStart->addItem ("Inactive");
    mpeEnd->addItem ("Inactive");

    for (int ch = 1; ch <= 16; ++ch)
    {
        input->addItem ("Channel " + juce::String (ch));
        output->addItem ("Channel " + juce::String (ch));

        // The MPE boxes leave out channel 1, so "Inactive" takes item 1 and channel n is item n.
        // onControl() uses their values without an offset.
        if (ch >= 2)
        {
            mpeStart->addItem ("Channel " + juce::String (ch));
            mpeEnd->addItem ("Channel " + juce::String (ch));
        }
    }

    auto* hold = c.addComponent<Button> ("Hold", 85, 70);
    hold->setScriptObjectProperty (ArpC::width, 60);

    createLabel ("NoteLabel", "Note Numbers", semitones);
    createLabel ("VeloLabel", "Velocity", velocities);
    createLabel ("LengthLabel", "Note Length", lengths);
    createLabel ("MIDILabel1", "Input Channel", input);
    createLabel ("MIDILabel2", "Output Channel", output);
    createLabel ("MIDILabel3", "MPE Start Channel", mpeStart);
    createLabel ("MIDILabel4", "MPE End Channel", mpeEnd);

    // The position in this array is the control's index: it has to agree with the constants such
    // as cSpeed and cHold, by which onControl() and the steps find a control and its entry in
    // controlValues. A new control needs both changed together.
    controls = { bypass, reset, numStep, stepReset, stride, sortKeys, speed, sequenceBox, octave, shuffle, current, tieButton, panel, semitones, velocities, lengths, input, output, mpeStart, mpeEnd, hold };
    packs = { semitones, velocities, lengths };

    // Sets the component and its entry in controlValues together, so both start out equal.
    auto initial = [this] (int index, double value) {
        controls[(size_t) index]->setValue (value);
        controlValues[(size_t) index].store (value);
    };

    initial (cStride, 1);
    initial (cDirection, 1);
    initial (cSpeed, 11);
    initial (cReset, 0);
    initial (cNumSteps, 4);
    initial (cCurrentValue, 0);
    initial (cOctave, 0);
    initial (cInputChannel, 1);
    initial (cOutputChannel, 1);
    initial (cMpeStart, 2);
    initial (cMpeEnd, 16);
    initial (cTie, 1);

    for (int i = 0; i < 4; ++i)
    {
        velocities->getSliderPackData().setValue (i, 127.0f, juce::dontSendNotification);
        lengths->getSliderPackData().setValue (i, 75.0f, juce::dontSendNotification);
        semitones->getSliderPackData().setValue (i, 0.0f, juce::dontSendNotification);
    }

    reset->setTooltip ("Stops the current sequence if pressed");
    tieButton->setTooltip ("Ties steps with 100% length to the next note");
    input->setTooltip ("The MIDI channel that is fed into the arpeggiator.");
    output->setTooltip ("The MIDI channel that is used for the arpeggiated notes");
    hold->setTooltip ("Holds the sequence if the sustain pedal is pressed");

    // These are the decoded forms of the values above: item 1 in both channel boxes becomes 0, and
    // the MPE range is 2 to 16. With output 0 the input notes are replaced, as updateReplaceRule()
    // would decide.
    inputChannel.store (0);
    outputChannel.store (0);
    mpeStartChannel.store (2);
    mpeEndChannel.store (16);
    numSteps.store (4);
    holdOn.store (false);
    replaceInputNotes.store (true);
    direction = 1;
    stepDirection = 1;
    randomMode = false;
    playing = false;
    shufflePhase = false;
    tie = false;
    currentIndex = stepIndex = stepCounter = 0;
}

//==============================================================================
void Arpeggiator::onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value)
{
    // The index comes from the component's place in the array; a component that is not in it is
    // ignored.
    const auto it = std::find (controls.begin(), controls.end(), c);

    if (it == controls.end())
        return;

    const int index = (int) (it - controls.begin());
    double v = (double) value;

    // A damaged state or a host hands over anything: the steps only see values their controls
    // can hold. The speed keeps its number, since the tempo table plays quarters for divisions
    // it does not know.
    if (index != cSpeed)
    {
        const double lo = (double) c->getScriptObjectPropertyAt (ArpC::min);
        const double hi = (double) c->getScriptObjectPropertyAt (ArpC::max);

        // NaN and infinity pass through comparisons and casts unpredictably, so they become the
        // lower limit, or 0 if there is none.
        if (! std::isfinite (v))
            v = std::isfinite (lo) ? lo : 0.0;

        // Clamps only if both limits are finite and in order. A step count of 500 becomes 128
        // here.
        if (std::isfinite (lo) && std::isfinite (hi) && lo <= hi)
            v = juce::jlimit (lo, hi, v);

        // A corrected value goes back into the component, so that it shows what the steps use.
        if (v != (double) value || ! std::isfinite ((double) value))
            c->setValue (v);
    }
    else if (! std::isfinite (v))
    {
        v = TempoSyncTable::quarterIndex;
    }

    // The exchange also returns the old value, which the Hold case needs to recognise a change
    // from on to off.
    const double previous = controlValues[(size_t) index].exchange (v);

    switch (index)
    {
        case cNumSteps:
        {
            const int n = juce::jlimit (1, 128, SaturatingCasts::toInt (v));

            // The packs are resized before numSteps is stored, so when the count grows, the new
            // sliders exist before a step can reach them. The flag then brings a stepIndex beyond
            // a smaller count back into range.
            for (auto* p : packs)
            {
                p->setScriptObjectProperty (ScriptingApi::Content::ScriptSliderPack::sliderAmount, n);
                p->getSliderPackData().setNumSliders (n);
            }

            arpSet (controls[cCurrentValue], "max", n);
            numSteps.store (n);
            pendingActions.fetch_or (pendingStepCount);
            break;
        }
        case cDirection: pendingActions.fetch_or (pendingDirection); break;
        case cBypass:
            // Only switching bypass on needs a reset. While it is on, onNoteOff() returns early,
            // so keys released in that time would otherwise remain in heldKeys.
            if (v > 0.5)
                pendingActions.fetch_or (pendingReset);
            break;
        case cReset: pendingActions.fetch_or (pendingReset); break;
        case cInputChannel:
            // Item 1 becomes 0, which stands for all channels, and item 5 becomes channel 4.
            inputChannel.store (juce::jlimit (0, 16, SaturatingCasts::toInt (v) - 1));
            updateReplaceRule();
            pendingActions.fetch_or (pendingChannelReset);
            break;
        case cOutputChannel:
            outputChannel.store (juce::jlimit (0, 16, SaturatingCasts::toInt (v) - 1));
            updateReplaceRule();
            pendingActions.fetch_or (pendingChannelReset);
            break;
        case cHold:
            // Only the change from on to off releases the keys that were kept by Hold.
            if (previous > 0.5 && v <= 0.5)
                pendingActions.fetch_or (pendingHoldRelease);
            holdOn.store (v > 0.5);
            break;
        case cMpeStart:
        case cMpeEnd:
        {
            const int s = SaturatingCasts::toInt (control (cMpeStart));
            const int e = SaturatingCasts::toInt (control (cMpeEnd));
            // If either box is at item 1, the whole range applies: start 3 with end "Inactive"
            // gives channels 2 to 16.
            const bool inactive = s == 1 || e == 1;
            mpeStartChannel.store (inactive ? 2 : s);
            mpeEndChannel.store (inactive ? 16 : e);
            break;
        }
        default: break;
    }
}

void Arpeggiator::updateReplaceRule() noexcept
{
    const int out = outputChannel.load();
    // Input notes are swallowed if the arpeggio goes out on their own channel or on the selected
    // input channel. With input 1 and output 2 they pass through next to the arpeggio.
    replaceInputNotes.store (out == 0 || out == inputChannel.load());
}

void Arpeggiator::applyPendingActions() noexcept
{
    // Takes all flags in one atomic step, so each request is handled once and a flag raised after
    // this waits for the next callback.
    const auto actions = pendingActions.exchange (0);

    if (actions == 0)
        return;

    if ((actions & pendingDirection) != 0)
    {
        direction = SaturatingCasts::toInt (control (cDirection));

        // Up and Chords move upwards, Down moves downwards. Up-Down and Down-Up keep the current
        // movement, which runStep() turns round at the ends of the sequence.
        if (direction == 1 || direction == 6)
            stepDirection = 1;
        else if (direction == 2)
            stepDirection = -1;

        if (direction >= 1 && direction <= 6)
            randomMode = direction == 5;
    }

    // The held keys stay listed here, but playing becomes false, so the next accepted note-on
    // starts a new run with them.
    if ((actions & pendingMpeChange) != 0)
        stop (true, true);

    if ((actions & pendingReset) != 0)
    {
        heldKeys.clear();
        sortedHeldKeys.clear();
        sustainedKeys.clear();
        stop (true, true);
    }

    // Without stopNotes the timer goes on, so the run continues from its first step on the new
    // channel.
    if ((actions & pendingChannelReset) != 0)
        stop (true, false);

    if ((actions & pendingHoldRelease) != 0)
    {
        // Only keys whose note-off arrived during Hold are in sustainedKeys. Keys still pressed
        // stay in heldKeys and the run goes on with them.
        for (int i = 0; i < sustainedKeys.size; ++i)
        {
            heldKeys.removeNote (sustainedKeys.keys[(size_t) i].note);
            sortedHeldKeys.removeNote (sustainedKeys.keys[(size_t) i].note);
        }

        sustainedKeys.clear();

        if (heldKeys.size == 0)
            stop (false, true);
    }

    // With the count reduced to 4, step 7 becomes step 3.
    if ((actions & pendingStepCount) != 0)
        stepIndex = arpWrap (stepIndex, numSteps.load());
}

//==============================================================================
bool Arpeggiator::isChannelRejected (int channel) const noexcept
{
    // In MPE mode channel 1 passes whatever the range is, and the input channel selection has no
    // effect.
    if (mpeMode.load (std::memory_order_relaxed))
        return ! (channel == 1 || (channel >= mpeStartChannel.load (std::memory_order_relaxed) && channel <= mpeEndChannel.load (std::memory_order_relaxed)));

    const int in = inputChannel.load (std::memory_order_relaxed);
    return in != 0 && in != channel;
}

bool Arpeggiator::isFollowingStepRest() const noexcept
{
    const int n = lengthPackSize();
    const int stride = SaturatingCasts::toInt (control (cStride));
    // Looks ahead the way runStep() will move: with 4 steps, stride -1 and step 0, it reads the
    // length of step 3. A length of 0 is a rest.
    return packValue (2, arpWrap (stepIndex + stride, n)) == 0.0f;
}

bool Arpeggiator::isTieActive() const noexcept
{
    // Only exactly 100 ties; a length of 99 ends normally. The length pack moves in whole numbers.
    return control (cTie) > 0.5 && packValue (2, stepIndex) == 100.0f;
}

//==============================================================================
void Arpeggiator::onNoteOn()
{
    applyPendingActions();
    auto& e = *getCurrentEvent();

    if (control (cBypass) > 0.5 || isChannelRejected (e.getChannel()))
        return;

    const int ch = juce::jlimit (0, 16, e.getChannel());

    if (mpeMode.load (std::memory_order_relaxed))
    {
        // Each new note starts with neutral expression, so bend, pressure and slide left by an
        // earlier note on this channel do not reach it.
        mpeBend[(size_t) ch] = 8192;
        mpePressure[(size_t) ch] = 0;
        mpeSlide[(size_t) ch] = 64;
        // In MPE mode input notes are swallowed whatever the output channel is.
        ignoreEvent (true);
    }
    else if (replaceInputNotes.load (std::memory_order_relaxed))
    {
        ignoreEvent (true);
    }

    if (getSampleRate() > 0.0)
        minNoteLength = (int) (getSampleRate() / 80.0);

    const ArpKey key { (int16_t) e.getNoteNumber(), (int16_t) e.getChannel() };

    // A note number is listed once, even if it arrives again on another channel; a second entry
    // would make it play twice per round.
    if (heldKeys.indexOfNote (key.note) < 0)
    {
        if (holdOn.load (std::memory_order_relaxed))
            sustainedKeys.removeNote (key.note);

        heldKeys.add (key);
        sortedHeldKeys.add (key);
        sortedHeldKeys.sortByNote();
    }

    // During a run a new key just joins the lists and is heard from the next step on.
    if (playing)
    {
        // The exception is the first chord: fingers rarely land together, so a key within 20 ms of
        // the start is added to the sounding chord. One that comes 15 ms later joins at once, one
        // that comes 30 ms later waits for the next step.
        if (direction == 6 && getArpUptime() - chordStartTime < 0.02)
        {
            const ArpKey shifted { (int16_t) (key.note + currentSemitone), key.channel };
            const int id = playNote (shifted);

            if (id >= 0)
            {
                // Uses the length of the step in progress, with the same lower limit as the
                // chord's other notes.
                noteOffByEventId (id, juce::jmax (noteLength, minNoteLength));

                if (numChordNoteIds < maxSequence)
                    chordNoteIds[(size_t) numChordNoteIds++] = (uint16_t) id;
            }
        }

        return;
    }

    // Set before the first step so that the 20 ms window counts from the note that started the
    // run.
    if (direction == 6)
        chordStartTime = getArpUptime();

    runStep();
}

void Arpeggiator::onNoteOff()
{
    applyPendingActions();
    auto& e = *getCurrentEvent();

    if (isChannelRejected (e.getChannel()) || control (cBypass) > 0.5)
        return;

    if (replaceInputNotes.load (std::memory_order_relaxed) || mpeMode.load (std::memory_order_relaxed))
        ignoreEvent (true);

    const int note = e.getNoteNumber();

    if (holdOn.load (std::memory_order_relaxed))
    {
        // Under Hold the key stays in heldKeys and goes on playing; it is only noted here, once,
        // for the release when Hold is switched off.
        if (sustainedKeys.indexOfNote (note) < 0)
            sustainedKeys.add ({ (int16_t) note, (int16_t) e.getChannel() });
    }
    else
    {
        heldKeys.removeNote (note);
        sortedHeldKeys.removeNote (note);
    }

    if (heldKeys.size == 0)
        stop (false, true);
}

void Arpeggiator::onController()
{
    applyPendingActions();

    if (control (cBypass) > 0.5 || ! mpeMode.load (std::memory_order_relaxed))
        return;

    auto& e = *getCurrentEvent();
    const auto ch = (size_t) juce::jlimit (0, 16, e.getChannel());

    // Joins the two 7-bit halves: value 64 and number 0 give 64 * 128 + 0 = 8192, the centre.
    // playNote() splits them again.
    if (e.isPitchWheel())
        mpeBend[ch] = e.getValue() * 128 + e.getNumber();
    else if (e.isAftertouch())
        mpePressure[ch] = e.getNumber();
    else if (e.getControllerNumber() == 74)
        mpeSlide[ch] = e.getControllerValue();
}

void Arpeggiator::onTimer (int)
{
    applyPendingActions();

    if (control (cBypass) <= 0.5 && heldKeys.size > 0)
        runStep();
}

void Arpeggiator::onAllNotesOff()
{
    applyPendingActions();

    if (control (cBypass) > 0.5)
        return;

    heldKeys.clear();
    sortedHeldKeys.clear();
    // sendAllNotesOff is false because this callback already handles an all-notes-off; passing
    // true would request another one.
    stop (false, true);
}

//==============================================================================
void Arpeggiator::startArpTimer (double seconds) noexcept
{
    auto* synth = getOwnerSynth();

    if (synth == nullptr)
        return;

    int slot = getTimerSlot();

    // The slot is kept for the whole run and requested only if there is none. If no slot is free,
    // no timer is set for the next step.
    if (slot < 0)
    {
        slot = synth->getFreeTimerSlot();

        if (slot < 0)
            return;

        setTimerSlot (slot);
    }

    // The due time counts from the current event's own time, so the steps do not drift with its
    // position in the audio block.
    synth->setSynthTimer (slot, seconds, getUptimeAtEvent() + seconds);
}

void Arpeggiator::stopArpTimer() noexcept
{
    if (auto* synth = getOwnerSynth(); synth != nullptr && getTimerSlot() >= 0)
        synth->stopSynthTimer (getTimerSlot());

    // -1 makes the next startArpTimer() ask for a slot again.
    setTimerSlot (-1);
}

void Arpeggiator::runStep() noexcept
{
    // 1. Timing
    const double bpm = getArpHostTempo();
    const int division = SaturatingCasts::toInt (control (cSpeed));
    const double seconds = (double) TempoSyncTable::getMillisecondsForDivision (bpm > 0.0 ? bpm : 120.0, division) * 0.001;
    // A host tempo near 0 would make the step endless: the synth timer turns its interval into
    // sample offsets, which an infinite or astronomical interval overflows. An hour is the cap.
    stepLength = std::isfinite (seconds) ? juce::jlimit (0.04, 3600.0, seconds) : 3600.0;
    // Shuffle moves up to half a step between neighbours: at 0.5, f is 0.25, so steps of 0.5 s
    // last 0.625 s and 0.375 s in turn. A pair still takes 1 s, so the tempo holds.
    const double f = juce::jlimit (0.0, 1.0, control (cShuffle)) * 0.5;
    startArpTimer ((shufflePhase ? 1.0 - f : 1.0 + f) * stepLength);
    shufflePhase = ! shufflePhase;
    playing = true;
    numChordNoteIds = 0;
    // Both sequences are built anew for each step, so changes to keys and octave range take effect
    // here.
    sequence.clear();
    sortedSequence.clear();

    // 2. Sequence
    const int r = SaturatingCasts::toInt (control (cOctave));
    const int copies = std::abs (r) + 1;

    for (int k = 0; k < copies; ++k)
    {
        // Range 2 turns note 60 into 60, 72 and 84; range -1 gives 60 and 48. sortedSequence is
        // therefore in order of pitch within each copy, not across the copies.
        const int shift = (r < 0 ? -12 : 12) * k;

        for (int i = 0; i < heldKeys.size; ++i)
            sequence.add ({ (int16_t) (heldKeys.keys[(size_t) i].note + shift), heldKeys.keys[(size_t) i].channel });

        for (int i = 0; i < sortedHeldKeys.size; ++i)
            sortedSequence.add ({ (int16_t) (sortedHeldKeys.keys[(size_t) i].note + shift), sortedHeldKeys.keys[(size_t) i].channel });
    }

    const bool sortKeys = control (cSortKeys) > 0.5;

    // 3. Position
    if (randomMode)
    {
        const int n = sortedSequence.size;
        const int old = currentIndex;
        currentIndex = n > 0 ? random.nextInt (n) : 0;

        // Avoids playing the same entry twice in a row. The loop needs n above 2: with one entry
        // it could not end, and with two it would only alternate.
        while (n > 2 && currentIndex == old)
            currentIndex = random.nextInt (n);
    }
    else
    {
        if (sortKeys && currentIndex > 1)
        {
            const int found = sortedSequence.indexOfNote (currentNote.note);
            currentIndex = found >= 0 ? found + stepDirection : stepDirection - 1;
        }

        const int n = sequence.size;
        // Handles the step past either end as well as a sequence that became shorter since the
        // last step.
        currentIndex = arpWrap (currentIndex, n);

        // Turning at the end entry plays it once: three entries run 0, 1, 2, 1, 0, 1. With one
        // entry there is nowhere to turn.
        if (direction > 2 && n > 1)
        {
            if (stepDirection > 0 && currentIndex == n - 1)
                stepDirection = -1;
            else if (stepDirection < 0 && currentIndex == 0)
                stepDirection = 1;
        }
    }

    // 4. Step reset
    const int s = SaturatingCasts::toInt (control (cStepReset));

    if (s > 0)
    {
        // stepCounter goes up at the end of each step, so with a setting of 3 the fourth step
        // begins again at step 0. The timer and the sounding notes are left alone.
        if (stepCounter >= s)
        {
            stop (false, false);
            currentIndex = arpWrap (currentIndex, sequence.size);
        }
    }
    else
    {
        stepCounter = 0;
    }

    // 5. The step's note, velocity and length
    const auto& list = sortKeys ? sortedSequence : sequence;

    // With an empty list the old note stays, but nothing sounds, as both branches below need at
    // least one entry.
    if (list.size > 0)
        currentNote = list.keys[(size_t) juce::jlimit (0, list.size - 1, currentIndex)];

    const float semitone = packValue (0, stepIndex);
    // Kept apart from currentNote because chords, and keys that join them late, add it to their
    // own notes.
    currentSemitone = juce::jlimit (-128, 128, SaturatingCasts::toInt (semitone));
    currentNote.note = (int16_t) (currentNote.note + currentSemitone);

    if (packs[0] != nullptr)
        packs[0]->getSliderPackData().setDisplayedIndex (stepIndex);

    velocity = SaturatingCasts::toInt (packValue (1, stepIndex));
    const float lengthValue = packValue (2, stepIndex);
    // The length is a percentage of the unshuffled step: 75 % of 0.5 s at 44100 Hz is 16537
    // samples. It is limited to the largest time stamp an event can hold.
    const double samples = (double) lengthValue / 100.0 * stepLength * getSampleRate();
    noteLength = std::isfinite (samples) ? (int) juce::jlimit (0.0, (double) TovelEvent::maxTimeStamp, samples) : 0;

    if (sequence.size > 1)
    {
        // 6. Several entries
        if (lengthValue != 0.0f)
        {
            // Notes still pending were tied while there was only one entry. They end shortly after
            // this step's start.
            for (int i = 0; i < numPendingNoteIds; ++i)
                noteOffByEventId (pendingNoteIds[(size_t) i], minNoteLength);

            numPendingNoteIds = 0;
            tie = false;

            const auto range = playCurrentStep();
            playedIdStart = range.first;
            playedIdEnd = range.second;

            // The extra 12.5 ms let the tied note overlap the next one, so no gap is heard between
            // them. Before a rest there is nothing to overlap.
            if (isTieActive() && ! isFollowingStepRest())
                noteLength += minNoteLength;

            for (int id = playedIdStart; id < playedIdEnd; ++id)
                noteOffByEventId (id, juce::jmax (noteLength, minNoteLength));
        }
    }
    else if (sequence.size == 1)
    {
        // 7. One key: a tied note keeps sounding until a step that is no tie
        if (! tie && lengthValue != 0.0f)
        {
            const auto range = playCurrentStep();
            playedIdStart = range.first;
            playedIdEnd = range.second;

            // The note-offs wait in this list, since how long the note sounds depends on the steps
            // that follow. Lengths of 100, 100 and 50 give one note of two and a half steps.
            for (int id = playedIdStart; id < playedIdEnd && numPendingNoteIds < maxSequence; ++id)
                pendingNoteIds[(size_t) numPendingNoteIds++] = id;
        }

        tie = false;

        if (isTieActive())
            tie = true;
        else
            releasePendingNotes();

        if (isFollowingStepRest())
        {
            // A tie does not reach into a rest: the held note ends with this step, and the next
            // sounding step strikes a new one.
            tie = false;

            for (int i = 0; i < numPendingNoteIds; ++i)
                noteOffByEventId (pendingNoteIds[(size_t) i], noteLength);

            numPendingNoteIds = 0;
        }
    }

    // 8., 9. Advance
    if (! randomMode)
        currentIndex += stepDirection;

    // The display counts from 1, and 0 means stopped.
    showStep (stepIndex + 1);
    stepIndex = arpWrap (stepIndex + SaturatingCasts::toInt (control (cStride)), numSteps.load (std::memory_order_relaxed));

    if (s > 0)
        ++stepCounter;
}

std::pair<int, int> Arpeggiator::playCurrentStep() noexcept
{
    if (direction != 6)
    {
        const int id = playNote (currentNote);
        // Ids are returned as a half-open range, so (0, 0) means that nothing was played and the
        // caller's loops do not run.
        return id >= 0 ? std::pair<int, int> (id, juce::jmin (id + 1, 0xffff)) : std::pair<int, int> (0, 0);
    }

    int first = -1, last = -1;

    for (int i = 0; i < sortedSequence.size; ++i)
    {
        // Works on a copy, so that sortedSequence keeps the untransposed notes.
        auto key = sortedSequence.keys[(size_t) i];
        key.note = (int16_t) (key.note + currentSemitone);
        const int id = playNote (key);

        if (id < 0)
            continue;

        if (first < 0)
            first = id;

        last = id;
    }

    // The caller sends a note-off for every id between first and last, so this relies on the notes
    // of one chord receiving consecutive ids.
    return first >= 0 ? std::pair<int, int> (first, last + 1) : std::pair<int, int> (0, 0);
}

int Arpeggiator::playNote (ArpKey key) noexcept
{
    const bool mpe = mpeMode.load (std::memory_order_relaxed);
    const int out = outputChannel.load (std::memory_order_relaxed);
    const int channel = (mpe || out == 0) ? key.channel : out;
    // The velocity is at least 1, because MIDI treats a note-on with velocity 0 as a note-off.
    const int id = addNoteOn (channel, key.note, juce::jlimit (1, 127, velocity), 0);
    // stop() can only end notes that are recorded here.
    rememberSounding (id, channel, key.note);

    if (id >= 0 && mpe && TovelEvent::isValidChannel (key.channel))
    {
        const auto ch = (size_t) key.channel;
        const int at = getCurrentEvent() != nullptr ? getCurrentEvent()->getTimeStamp() : 0;

        TovelEvent slide (TovelEvent::Type::Controller, key.channel, 74, mpeSlide[ch]);
        // Splits the bend into its 7-bit halves, low half first: 8192 becomes 0 and 64.
        TovelEvent bend (TovelEvent::Type::PitchBend, key.channel, mpeBend[ch] & 0x7f, (mpeBend[ch] >> 7) & 0x7f);
        TovelEvent pressure (TovelEvent::Type::Aftertouch, key.channel, mpePressure[ch], 0);

        for (auto* e : { &slide, &bend, &pressure })
        {
            e->setTimeStamp (at);
            e->setArtificial();
            addEventToBuffer (*e);
        }
    }

    return id;
}

void Arpeggiator::rememberSounding (int id, int channel, int note) noexcept
{
    if (id < 0)
        return;

    // A ring: once it is full, the newest note replaces the oldest. Entries are not removed when a
    // note ends, so stop() may also send note-offs for notes that are already silent.
    soundingNotes[(size_t) nextSoundingSlot] = { id, (int16_t) channel, (int16_t) note };
    nextSoundingSlot = (nextSoundingSlot + 1) % maxRemembered;
    numSoundingNotes = juce::jmin (numSoundingNotes + 1, maxRemembered);
}

void Arpeggiator::releasePendingNotes() noexcept
{
    // Each note sounds for at least the minimum length, even if the step is shorter.
    for (int i = 0; i < numPendingNoteIds; ++i)
        noteOffByEventId (pendingNoteIds[(size_t) i], juce::jmax (noteLength, minNoteLength));

    numPendingNoteIds = 0;
}

void Arpeggiator::stop (bool sendAllNotesOff, bool stopNotes) noexcept
{
    // With stopNotes the run ends: notes, timer and shuffle. Without it only the position starts
    // over, as step reset and a channel change need it.
    if (stopNotes)
    {
        const int at = getCurrentEvent() != nullptr ? getCurrentEvent()->getTimeStamp() : 0;

        for (int i = 0; i < numSoundingNotes; ++i)
        {
            const auto& n = soundingNotes[(size_t) i];
            // A delayed note-off may have taken the id's table entry already: this one ends the
            // note now either way.
            getMainController()->getEventIdTable().takeArtificialNoteOn ((uint16_t) (n.id & 0xffff));
            TovelEvent off (TovelEvent::Type::NoteOff, n.channel, n.note, 1);
            off.setEventId ((uint16_t) n.id);
            off.setTimeStamp (at);
            off.setArtificial();
            addEventToBuffer (off);
        }

        // Emptied so that the next stop() does not send these note-offs again.
        numSoundingNotes = 0;
        nextSoundingSlot = 0;

        playedIdStart = playedIdEnd = 0;
        numChordNoteIds = 0;
        releasePendingNotes();
        stopArpTimer();
        // The next note-on now plays at once instead of waiting for a timer, and the cleared
        // shuffle phase makes that first step the long one.
        playing = false;
        shufflePhase = false;
    }

    resetPositionAfterStop();

    if (sendAllNotesOff)
        getMainController()->allNotesOff();

    // Otherwise a single key's next step would count on a note that is still sounding and strike
    // none.
    tie = false;
}

void Arpeggiator::showStep (int step) noexcept
{
    displayedStep.store (step);

    // A number in the value and an update request already made once in onInit: no allocation.
    if (auto* c = controls[cCurrentValue]; c != nullptr && (int) (double) c->getValue() != step)
        c->setValue (step);
}

void Arpeggiator::resetPositionAfterStop() noexcept
{
    stepIndex = 0;
    stepCounter = 0;
    showStep (0);

    // Down and Down-Up begin at the top entry of the last built sequence, or at 0 if it is empty.
    // If the keys change before the next step, runStep() wraps the index. Random keeps its index,
    // since it draws a new one anyway.
    if (direction == 2 || direction == 4)
    {
        stepDirection = -1;
        currentIndex = juce::jmax (0, sequence.size - 1);
    }
    else if (direction != 5)
    {
        stepDirection = 1;
        currentIndex = 0;
    }
}

} // namespace tovel
