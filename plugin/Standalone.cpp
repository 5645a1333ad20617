// The Standalone program: JUCE's standalone wrapper (the editor in a window, JUCE's audio device
// settings), with one difference: its settings say plainly when there is no audio device, as on
// a machine without a sound card, where the program still starts, shows its editor and plays
// nothing until a device is chosen.

#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kSettingsWidth = 500;
constexpr int kStatusHeight = 48;

// JUCE's device selector under a status line that names the device in use or says there is none.
class Settings : public juce::Component, private juce::ChangeListener {
public:
    Settings(juce::StandalonePluginHolder& holder)
        : manager(holder.deviceManager),
          selector(holder.deviceManager, 0, 2, 0, 2, false, false, true, false) {
        status.setJustificationType(juce::Justification::centredLeft);
        status.setComponentID("audio-device-status");
        addAndMakeVisible(status);
        if (holder.getProcessorHasPotentialFeedbackLoop()) {
            muteInput.setButtonText("Mute audio input (avoids a feedback loop)");
            muteInput.getToggleStateValue().referTo(holder.getMuteInputValue());
            addAndMakeVisible(muteInput);
        }
        addAndMakeVisible(selector);
        manager.addChangeListener(this);
        refresh();
        setSize(kSettingsWidth, kStatusHeight + (muteInput.isVisible() ? 28 : 0) + 240);
    }
    ~Settings() override { manager.removeChangeListener(this); }

    void resized() override {
        auto r = getLocalBounds();
        status.setBounds(r.removeFromTop(kStatusHeight).reduced(12, 4));
        if (muteInput.isVisible()) muteInput.setBounds(r.removeFromTop(28).reduced(12, 2));
        selector.setBounds(r);
    }

    // What the status line says; also what the tests read.
    static juce::String describe(juce::AudioDeviceManager& manager) {
        if (auto* device = manager.getCurrentAudioDevice())
            return "Audio device: " + device->getName() + " (" + juce::String(int(device->getCurrentSampleRate())) + " Hz)";
        for (auto* type : manager.getAvailableDeviceTypes()) {
            type->scanForDevices();
            if (!type->getDeviceNames(false).isEmpty()) return "No audio device is open: Tidewell plays no sound until you choose one below.";
        }
        return "No audio device found: Tidewell plays no sound until a sound card is connected.";
    }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { refresh(); }
    void refresh() { status.setText(describe(manager), juce::dontSendNotification); }

    juce::AudioDeviceManager& manager;
    juce::Label status;
    juce::ToggleButton muteInput;
    juce::AudioDeviceSelectorComponent selector;
};

// Stands in for the wrapper's own "Settings..." button of the notification bar (which would open
// the wrapper's settings), in its place and size.
class SettingsButton : public juce::TextButton, private juce::ComponentListener {
public:
    SettingsButton(juce::Button& wrappers, std::function<void()> open) : juce::TextButton(wrappers.getButtonText()), original(&wrappers) {
        onClick = std::move(open);
        wrappers.setVisible(false);
        wrappers.addComponentListener(this);
        wrappers.getParentComponent()->addAndMakeVisible(this);
        setBounds(wrappers.getBounds());
    }
    ~SettingsButton() override {
        if (original != nullptr) original->removeComponentListener(this);
    }

private:
    void componentMovedOrResized(juce::Component& c, bool, bool) override { setBounds(c.getBounds()); }
    juce::Component::SafePointer<juce::Button> original;
};

class Window : public juce::StandaloneFilterWindow {
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;
    ~Window() override { standIns.clear(); }

    // The notification bar's "Settings..." button opens these settings too.
    void takeOverSettingsButtons() {
        standIns.clear();
        std::vector<juce::TextButton*> found;
        std::function<void(juce::Component&)> visit = [&](juce::Component& c) {
            for (auto* child : c.getChildren()) {
                if (auto* button = dynamic_cast<juce::TextButton*>(child);
                    button != nullptr && button->getButtonText() == TRANS("Settings...") &&
                    dynamic_cast<SettingsButton*>(button) == nullptr)
                    found.push_back(button);
                visit(*child);
            }
        };
        visit(*this);
        for (auto* button : found) standIns.push_back(std::make_unique<SettingsButton>(*button, [this] { showSettings(); }));
    }

    void showSettings() {
        juce::DialogWindow::LaunchOptions o;
        o.content.setOwned(new Settings(*pluginHolder));
        // The title says it too, so that it shows wherever the window is listed.
        o.dialogTitle = TRANS("Audio/MIDI Settings") +
                        (pluginHolder->deviceManager.getCurrentAudioDevice() == nullptr ? " (no audio device)" : "");
        o.dialogBackgroundColour = o.content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
        o.escapeKeyTriggersCloseButton = true;
        o.useNativeTitleBar = true;
        o.resizable = false;
        o.launchAsync();
    }

private:
    // The "Options" menu, with these settings in place of JUCE's.
    void buttonClicked(juce::Button*) override {
        juce::PopupMenu m;
        m.addItem(1, TRANS("Audio/MIDI Settings..."));
        m.addSeparator();
        m.addItem(2, TRANS("Save current state..."));
        m.addItem(3, TRANS("Load a saved state..."));
        m.addSeparator();
        m.addItem(4, TRANS("Reset to default state"));
        juce::Component::SafePointer<Window> self(this);
        m.showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
            if (self == nullptr || result == 0) return;
            if (result == 1) {
                self->showSettings();
                return;
            }
            self->handleMenuResult(result);
            // A reset builds the window's content anew.
            if (result == 4) self->takeOverSettingsButtons();
        });
    }

    std::vector<std::unique_ptr<SettingsButton>> standIns;
};

// The application: one window, its settings kept where JUCE's wrapper keeps them
// (~/.config/Tidewell.settings), so that a choice of device survives a restart.
class App : public juce::JUCEApplication {
public:
    App() {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override {
        window = std::make_unique<Window>(
            getApplicationName(), juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false, juce::String(), nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
        window->takeOverSettingsButtons();
        window->setVisible(true);
    }

    void shutdown() override {
        window = nullptr;
        properties.saveIfNeeded();
    }

    // Asked to quit (window manager, session end): save, close what is modal, then quit.
    void systemRequestedQuit() override {
        if (window != nullptr) window->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents()) {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<Window> window;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication() { return new App(); }
