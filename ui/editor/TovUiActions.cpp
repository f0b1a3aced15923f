#include "TovUi.h"

#include "audio/TovCore.h"
#include "ui/room/TovView.h"

void TovUi::showMonoTrackPopup() {}
void TovUi::loadPreset (const juce::File&) {}
bool TovUi::savePreset (const juce::String&) { return false; }
void TovUi::deletePreset (const juce::File&) {}
void TovUi::resetSettings() {}
void TovUi::answerPopup (int) {}
void TovUi::askDeleteTake (int) {}
void TovUi::askRemoveRecent (int, const juce::String&) {}
void TovUi::chooseSong() {}
void TovUi::loadSong (const juce::File&) {}
void TovUi::songLoaded (const juce::String&) {}
void TovUi::showEqMenu() {}
void TovUi::applyEqChoice (int) {}
void TovUi::setPower (bool) {}
void TovUi::holdDelay (bool) {}
void TovUi::toggleMono() {}
void TovUi::showAudioSetup() {}
void TovUi::tapeLevelChanged() {}
void TovUi::showStatus (const juce::String&) {}
void TovUi::openSupportForm() {}
void TovUi::closeUpdateCard() {}
void TovUi::offerArrived (UpdateCheck::Info) {}
void TovUi::practiceLoopLoaded (const juce::String&) {}
void TovUi::runDebugStep (const juce::String&, const juce::String&) {}
