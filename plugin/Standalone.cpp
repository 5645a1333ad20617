// The Standalone program: JUCE's standalone wrapper (the editor in a window, JUCE's audio device
// settings), with these differences: its settings name the device in use, or say plainly when
// there is none, as on a machine without a sound card, where the program still starts, shows its
// editor and plays nothing until a device is chosen; it plays through JACK whenever a JACK server
// runs; every way of quitting (close button, window manager, SIGINT, SIGTERM) saves its state;
// and it keeps its settings under XDG_CONFIG_HOME.

#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "info/Bundle.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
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
        // A first size; the height then follows the selector's (childBoundsChanged).
        setSize(kSettingsWidth, kStatusHeight + (muteInput.isVisible() ? 28 : 0) + 240);
    }
    ~Settings() override { manager.removeChangeListener(this); }

    void resized() override {
        auto r = getLocalBounds();
        status.setBounds(r.removeFromTop(kStatusHeight).reduced(12, 4));
        if (muteInput.isVisible()) muteInput.setBounds(r.removeFromTop(28).reduced(12, 2));
        // The selector takes the height its rows need (more once a device is open).
        selector.setBounds(r.withHeight(selector.getHeight()));
    }
    void childBoundsChanged(juce::Component* child) override {
        if (child == &selector) setSize(getWidth(), selector.getBottom());
    }

    // The settings window's title: it names the device in use (type and name), so that it shows
    // wherever the window is listed; also what the tests read.
    static juce::String title(juce::AudioDeviceManager& manager) {
        auto* device = manager.getCurrentAudioDevice();
        return TRANS("Audio/MIDI Settings") +
               (device == nullptr ? juce::String(" (no audio device)")
                                  : " (" + device->getTypeName() + ": " + device->getName() + ")");
    }

    // What the status line says.
    static juce::String describe(juce::AudioDeviceManager& manager) {
        if (auto* device = manager.getCurrentAudioDevice())
            return "Audio device: " + device->getName() + " (" + device->getTypeName() + ", " +
                   juce::String(int(device->getCurrentSampleRate())) + " Hz)";
        for (auto* type : manager.getAvailableDeviceTypes()) {
            type->scanForDevices();
            if (!type->getDeviceNames(false).isEmpty()) return "No audio device is open: Tidewell plays no sound until you choose one below.";
        }
        return "No audio device found: Tidewell plays no sound until a sound card is connected.";
    }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { refresh(); }
    void refresh() {
        status.setText(describe(manager), juce::dontSendNotification);
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>()) window->setName(title(manager));
    }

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
    // The settings listen to the device manager, which goes with the base: they go first, whatever
    // way the program quits (JUCE would delete a dialog still open only after the application).
    ~Window() override {
        delete settingsWindow.getComponent();
        standIns.clear();
    }

    // The close button and the window manager's close ask the application, like any quit.
    void closeButtonPressed() override {
        if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
    }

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
        if (settingsWindow != nullptr) {
            settingsWindow->toFront(true);
            return;
        }
        juce::DialogWindow::LaunchOptions o;
        o.content.setOwned(new Settings(*pluginHolder));
        o.dialogTitle = Settings::title(pluginHolder->deviceManager);
        o.dialogBackgroundColour = o.content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
        o.escapeKeyTriggersCloseButton = true;
        o.useNativeTitleBar = true;
        o.resizable = false;
        settingsWindow = o.launchAsync();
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
    juce::Component::SafePointer<juce::DialogWindow> settingsWindow;
};

// A running JACK server is the musician's audio system: the program plays through it then,
// whatever was used before. Otherwise the saved device plays; when nothing is open and the saved
// type lists no device (JACK after its server has stopped), the first type that lists one does.
void chooseDeviceType(juce::AudioDeviceManager& manager) {
    const auto listsDevices = [](const juce::AudioIODeviceType& type) {
        return !type.getDeviceNames(false).isEmpty() || !type.getDeviceNames(true).isEmpty();
    };
    juce::AudioIODeviceType* wanted = nullptr;
    for (auto* type : manager.getAvailableDeviceTypes())
        if (listsDevices(*type) && (wanted == nullptr || type->getTypeName() == "JACK")) wanted = type;
    if (wanted == nullptr) {
        // No sound card and no server: nothing to open, but the settings show a type (ALSA) in
        // their list of types rather than none.
        const auto& types = manager.getAvailableDeviceTypes();
        if (manager.getCurrentAudioDeviceType().isEmpty() && !types.isEmpty())
            manager.setCurrentAudioDeviceType(types.getFirst()->getTypeName(), false);
        return;
    }
    const bool open = manager.getCurrentAudioDevice() != nullptr;
    const bool sameType = manager.getCurrentAudioDeviceType() == wanted->getTypeName();
    if (open && (sameType || wanted->getTypeName() != "JACK")) return;
    // Closed first: switching the type of an open device makes JUCE wait 1.5 s.
    manager.closeAudioDevice();
    if (!sameType) {
        manager.setCurrentAudioDeviceType(wanted->getTypeName(), true); // opens the type's defaults
        return;
    }
    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = wanted->getDeviceNames(true)[wanted->getDefaultDeviceIndex(true)];
    setup.outputDeviceName = wanted->getDeviceNames(false)[wanted->getDefaultDeviceIndex(false)];
    manager.setAudioDeviceSetup(setup, true);
}

// SIGINT (Ctrl+C in a terminal) and SIGTERM (the session ending) quit the way the close button
// does, on the message thread: the handler only writes a byte into a pipe that the event loop
// watches. A second signal while that quit is under way ends the program the default way.
class QuitSignals {
public:
    explicit QuitSignals(std::function<void()> onQuit) {
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        writeEnd = fds[1];
        juce::LinuxEventLoop::registerFdCallback(fds[0], [fd = fds[0], onQuit = std::move(onQuit)](int) {
            char drained[64];
            while (::read(fd, drained, sizeof drained) > 0) {
            }
            onQuit();
        });
        struct sigaction action {};
        action.sa_handler = &QuitSignals::handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        for (int number : kSignals) ::sigaction(number, &action, nullptr);
    }
    ~QuitSignals() {
        if (fds[0] < 0) return;
        for (int number : kSignals) std::signal(number, SIG_DFL);
        writeEnd = -1;
        juce::LinuxEventLoop::unregisterFdCallback(fds[0]);
        ::close(fds[0]);
        ::close(fds[1]);
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    static void handle(int) {
        const int saved = errno;
        const char byte = 1;
        if (writeEnd >= 0) {
            const ssize_t written = ::write(writeEnd, &byte, 1);
            (void)written; // a full pipe already holds a request
        }
        errno = saved;
    }
    static inline volatile sig_atomic_t writeEnd = -1;
    int fds[2] = {-1, -1};
};

// Where the program keeps its settings: $XDG_CONFIG_HOME (when it is an absolute path), else
// ~/.config. Settings an earlier release left in ~/.config are copied over the first time.
juce::String settingsFolder(const juce::String& fileName) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg == nullptr || xdg[0] != '/') return "~/.config";
    const juce::File folder(xdg);
    const auto earlier = juce::File("~/.config").getChildFile(fileName);
    const auto now = folder.getChildFile(fileName);
    if (earlier != now && !now.exists() && earlier.existsAsFile() && folder.createDirectory()) earlier.copyFileTo(now);
    return folder.getFullPathName();
}

// The application: one window, its settings kept where JUCE's wrapper keeps them (under the
// user's configuration folder, Tidewell.settings), so that a choice of device and the plug-in's
// state survive a restart.
class App : public juce::JUCEApplication {
public:
    App() {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = settingsFolder(getApplicationName() + options.filenameSuffix);
        properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override {
        // A program has no bundle around it: the About panel names the release compiled in.
        ov::info::setProgramVersion({TIDEWELL_VERSION_TEXT, std::to_string(TIDEWELL_BUILD_NUMBER)});
        signals = std::make_unique<QuitSignals>([this] { systemRequestedQuit(); });
        window = std::make_unique<Window>(
            getApplicationName(), juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false, juce::String(), nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
        chooseDeviceType(window->pluginHolder->deviceManager);
        window->takeOverSettingsButtons();
        window->setVisible(true);
    }

    // Every way out ends here, so the plug-in's state is saved here, once.
    void shutdown() override {
        if (window != nullptr) window->pluginHolder->savePluginState();
        window = nullptr;
        signals = nullptr;
        properties.saveIfNeeded();
    }

    // Asked to quit (close button, window manager, signal): close what is modal, then quit.
    void systemRequestedQuit() override {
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
    std::unique_ptr<QuitSignals> signals;
    std::unique_ptr<Window> window;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication() { return new App(); }
