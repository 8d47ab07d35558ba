#pragma once

#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/ComponentWithKeyboard.h"
#include "ui/widgets/KeyboardBase.h"

#include <memory>

namespace tovel
{

/** "Keyboard": the on-screen piano, or the MPE keyboard while "MPEKeyboard" is set and the
    engine's MPE mode is on. The panel's properties configure the widget; an MPE mode change only
    records the state and the widget is swapped on the message thread. [message thread, apart
    from onModeChanged] */
class MidiKeyboardPanel : public FloatingTileContent,
                          public juce::Component,
                          public ComponentWithKeyboard,
                          public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    enum SpecialPanelIds
    {
        CustomGraphics = FloatingTileContent::numPropertyIds,
        KeyWidth,
        LowKey,
        HiKey,
        BlackKeyRatio,
        DefaultAppearance,
        DisplayOctaveNumber,
        ToggleMode,
        MidiChannel,
        MPEKeyboard,
        MPEStartChannel,
        MPEEndChannel,
        UseVectorGraphics,
        UseFlatStyle,
        numSpecialPanelIds
    };

    static constexpr int defaultHeight = 72;
    static constexpr int defaultMaxWidth = 868;

    static const juce::Identifier& getPanelId();

    explicit MidiKeyboardPanel (FloatingTile* parent);
    ~MidiKeyboardPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    bool wantsTitleBar() const override { return false; }
    int getPanelFixedHeight() const override { return defaultAppearance ? defaultHeight : 0; }

    juce::Component* getKeyboard() const override { return asComponent(); }
    KeyboardBase* getKeyboardBase() const noexcept { return keyboard.get(); }

    /** [any thread] Records the state; the updater swaps the widget on the message thread. */
    void onModeChanged (bool isEnabled) override;
    void onModulatorAssigned (MPEModulator*, bool) override {}
    void onDataReloaded() override {}

    int getMpeStartChannel() const noexcept { return mpeStartChannel; }
    int getMpeEndChannel() const noexcept { return mpeEndChannel; }

    /** Runs a pending widget update now (what the updater does). */
    void handlePendingUpdate() { updater.handleUpdateNowIfNeeded(); }
    bool isUpdatePending() const noexcept { return updater.isUpdatePending(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct Updater : public juce::AsyncUpdater
    {
        explicit Updater (MidiKeyboardPanel& p) : parent (p) {}
        void handleAsyncUpdate() override;
        MidiKeyboardPanel& parent;
    };

    juce::Component* asComponent() const;
    void applyProperties (const juce::var& data);

    Updater updater { *this };
    juce::var lastData;
    std::atomic<bool> mpeEnabled { false };
    bool mpeKeyboardWanted = false;
    bool defaultAppearance = true;
    std::unique_ptr<KeyboardBase> keyboard;
    int mpeStartChannel = 2, mpeEndChannel = 16;
    MidiControllerAutomationHandler::MPEData* mpeData = nullptr;
};

} // namespace tovel
