#pragma once
// A view bound to a real processor, without a display: the test sets engine state, ticks the
// display update and reads texts, colours, enabled states and tool tips back. Preferences and
// the notification counters live in a scratch home of the test's own.

#include "plugin/Processor.h"
#include "platform/ScratchHome.h"
#include "ui/View.h"
#include "NoDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace viewtest {

inline std::string text(const juce::String& s) { return s.toStdString(); }
inline std::string text(const juce::Label& l) { return l.getText().toStdString(); }
inline std::string text(const juce::Button& b) { return b.getButtonText().toStdString(); }
inline juce::Colour colourOf(const juce::Label& l) { return l.findColour(juce::Label::textColourId); }

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        params = std::make_unique<Params>();
        view = std::make_unique<TW27VSTView>(juce::Rectangle<int>(0, 0, TW27VSTView::kFullWidth, TW27VSTView::kFullHeight));
        view->bind(params.get());
    }
    void TearDown() override {
        if (view) view->bind(nullptr);
        view.reset();
        params.reset();
    }

    ov::Engine& engine() { return params->engine; }

    // Sets the control word's flags (the change count stays as it is).
    void flags(uint64_t f) {
        uint64_t w = engine().controlWord.load();
        engine().controlWord.store((w & ~uint64_t(31)) | f);
    }

    void language(bool japanese) {
        view->applyLanguage(japanese);
        view->refresh();
    }

    void compact(bool on) {
        view->setSize(on ? TW27VSTView::kCompactWidth : TW27VSTView::kFullWidth,
                      on ? TW27VSTView::kCompactHeight : TW27VSTView::kFullHeight);
        view->showCompact(on);
        view->refresh();
    }

    NoDisplay noDisplay;
    testing_support::ScratchHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<Params> params;
    std::unique_ptr<TW27VSTView> view;
};

} // namespace viewtest
