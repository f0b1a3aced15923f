/*
 * Runs the plug-in window from a 33 ms timer and the host's resize, move and scale callbacks. The
 * main UI outlives a window by moving between `ui` and the processor's `parkedUi`: the constructor
 * takes it over, the destructor hands it back. `ready` holds back fitting and size tracking until
 * the constructor has settled the first size, and `fitting` stops a fit from starting another. A
 * new size reaches the processor at once, but the window file only after a quiet time.
 */
#include "ui/editor/ZbEditor.h"

#include "audio/ZbProcessor.h"
#include "common/UnityId.h"
#include "ui/editor/PluginWindowFile.h"
#include "ui/editor/StartupView.h"
#include "ui/editor/TovUi.h"
#include "ui/foundation/ArtLoader.h"
#include "ui/foundation/FittedArtCache.h"
#include "ui/foundation/ResourcePaths.h"
#include "ui/room/TovView.h"

#include <malloc.h>

namespace PW = ZB::PluginWindow;

namespace TOV_UNITY_ID
{
namespace
{
/** Gives back what no open view draws: this room's close-up pictures, the pictures the image
    cache keeps for nobody (the start-up's prefetch among them) and the heap pages they free. */
void releaseUndrawnArt (TovUi& ui)
{
    // The close-ups go first, because the image cache frees only pictures nobody else holds.
    // Trimming comes last, when there are freed pages to give back.
    if (ui.view != nullptr)
        ui.view->releaseCloseArt();
    juce::ImageCache::releaseUnusedImages();
    ZB::FittedArtCache::shared().purgeUnheld();
    ::malloc_trim (0);
}

constexpr int editorTickMs = 33;
constexpr int mainUiTickMs = 100;
constexpr juce::uint32 saveQuietMs = 750;
constexpr int ticksPerFit = 15;

PW::Size unpackSize (std::uint64_t packed) noexcept
{
    // The width sits in the upper 32 bits and the height in the lower: 0x000004C0000002A0 unpacks
    // to 1216 by 672.
    return { (int) (std::uint32_t) (packed >> 32), (int) (std::uint32_t) (packed & 0xffffffffu) };
}
} // namespace
} // namespace TOV_UNITY_ID

ZbEditor::ZbEditor (ZbProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , findArtFolder ([]
                     { return ZB::ResourcePaths::find ("render/ui"); })
    , makeArtLoader ([]
                     { return std::make_unique<ZB::ArtLoader>(); })
{
    using namespace TOV_UNITY_ID;
    // The window file wins; the size kept in the processor serves only when the file yields none.
    const auto wanted = PW::readWindowFile (PW::windowFile()).value_or (unpackSize (processor.editorSize.load()));

    if (processor.parkedUi == nullptr)
    {
        startupView = std::make_unique<StartupView>();
        addAndMakeVisible (*startupView);
    }

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (PW::aspectRatio);
    setResizeLimits (PW::minimumSize.width, PW::minimumSize.height, PW::maximumSize.width, PW::maximumSize.height);

    // The limits and the final size are set before a parked UI is taken over, so it is laid out
    // once at the right size.
    const auto maximum = PW::maximumLocal (*this, displayArea());
    applyLimits (maximum);
    const auto size = PW::openingSize (wanted, maximum);
    setBounds (getX(), getY(), size.width, size.height);

    takeParkedUi();

    ready = true;
    // resized() skipped this while `ready` was false, so the opening size is stored here, without
    // telling the host that its state changed.
    if (const PW::Size current{ getWidth(), getHeight() }; PW::isStorable (current))
        processor.editorSize.store (ZbProcessor::packSize (current.width, current.height));

    startTimer (editorTickMs);
}

ZbEditor::~ZbEditor()
{
    // From here on, a late resize or move no longer fits the window or marks the size as changed.
    ready = false;
    stopTimer();
    cancelPendingUpdate();

    saveSize();

    // A UI still in its start-up steps is not parked but destroyed below, and the next window
    // builds a new one.
    if (ui != nullptr && startupDone)
        parkUi();

    ui.reset();
    startupView.reset();
    returnWindowCanvas();
}

void ZbEditor::parkUi()
{
    // A menu opened from the room would otherwise float on with no window under it.
    juce::PopupMenu::dismissAllActiveMenus();

    if (auto* view = ui->view.get())
    {
        view->abandonInput();
        if (view->hasKeyboardFocus (true))
            view->giveAwayKeyboardFocus();
    }

    ui->setVisible (false);
    ui->guide.setAnimationActive (false);
    ui->stopTimer();
    // The processor goes on without a window, so a hold or tuner left on would have no control on
    // screen to end it.
    processor.core.engine.params.delayHold.store (false);
    processor.core.tuner.active.store (false);
    removeChildComponent (ui.get());
    processor.parkedUi = std::move (ui);
}

void ZbEditor::takeParkedUi()
{
    using namespace TOV_UNITY_ID;
    // Ownership leaves the processor first. If the cast fails, `parked` deletes the component on
    // return; if it succeeds, release() comes before reset() so that there is one owner.
    auto parked = std::move (processor.parkedUi);
    auto* taken = dynamic_cast<TovUi*> (parked.get());
    if (taken == nullptr)
        return;

    parked.release();
    ui.reset (taken);
    // Marks the UI as finished, so this window's destructor parks it again.
    startupDone = true;
    ui->setBounds (getLocalBounds());
    ui->syncControlsFromParams();
    showRoomPowerAtOnce();
    addAndMakeVisible (*ui);
    ui->guide.setAnimationActive (true);
    ui->startTimer (mainUiTickMs);
}

bool ZbEditor::roomPowered() const
{
    // getValue() is normalised to 0..1, so 0.5 and above counts as on. Without a power parameter
    // the room stays dark.
    return processor.powerParam != nullptr && static_cast<const juce::AudioProcessorParameter*> (processor.powerParam)->getValue() >= 0.5f && processor.audioActive.load() && !processor.hostBypassed.load();
}

void ZbEditor::showRoomPowerAtOnce()
{
    if (ui == nullptr || ui->view == nullptr)
        return;

    auto& view = *ui->view;
    view.powerOn = roomPowered();
    view.warm = 1.0f;
    view.lampFade = view.powerOn ? 1.0f : 0.0f;
    view.repaint();
}

//==============================================================================
juce::Rectangle<int> ZbEditor::displayArea() const
{
    // Before the editor has a native window its screen position says nothing useful, so the
    // display under the mouse pointer is taken.
    const auto point = getPeer() != nullptr ? getScreenPosition()
                                            : juce::Desktop::getInstance().getMousePosition();
    return PW::userAreaAt (PW::displaysOf (juce::Desktop::getInstance().getDisplays()), point);
}

void ZbEditor::applyLimits (PW::Size maximumLocal)
{
    const auto limits = PW::limitsFor (maximumLocal);
    getConstrainer()->setSizeLimits (limits.minimum.width, limits.minimum.height, limits.maximum.width, limits.maximum.height);
}

void ZbEditor::fitEditor()
{
    if (!ready || fitting)
        return;

    const auto area = displayArea();
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    // setBounds() below calls resized() before it returns; the flag keeps that call from queuing
    // another fit, and is cleared on every way out.
    const juce::ScopedValueSetter<bool> fittingNow (fitting, true);

    const auto maximum = PW::maximumLocal (*this, area);
    applyLimits (maximum);

    const PW::Size current{ getWidth(), getHeight() };
    const auto size = PW::fittedToHost (current, maximum);
    if (size != current)
        setBounds (getX(), getY(), size.width, size.height);
}

void ZbEditor::fitNowAndLater()
{
    if (!ready || fitting)
        return;

    fitEditor();
    // The second fit runs from the message loop, once the callback in progress has returned.
    // Several triggers before then merge into one.
    triggerAsyncUpdate();
}

void ZbEditor::saveSize()
{
    if (!sizeDirty)
        return;

    // An invalid size is not written and leaves `sizeDirty` set, so a later valid one is still
    // saved.
    const PW::Size size{ getWidth(), getHeight() };
    if (!PW::isValid (size))
        return;

    if (PW::writeWindowFile (PW::windowFile(), size))
        sizeDirty = false;
    else
        lastResizeMs = clock(); // a full or read-only disk is tried again after the same quiet time, not every tick
}

//==============================================================================
void ZbEditor::resized()
{
    // The children follow the size even while `ready` is false; only the fitting and the size
    // memory wait for it.
    if (ui != nullptr)
        ui->setBounds (getLocalBounds());
    if (startupView != nullptr)
        startupView->setBounds (getLocalBounds());

    if (!ready)
        return;

    if (!fitting)
        triggerAsyncUpdate();

    sizeDirty = true;
    lastResizeMs = clock();

    if (const PW::Size size{ getWidth(), getHeight() }; PW::isStorable (size))
    {
        const auto packed = ZbProcessor::packSize (size.width, size.height);
        // The plug-in state carries the size, so the host is told it has something new to save.
        if (processor.editorSize.exchange (packed) != packed)
            processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }
}

void ZbEditor::moved()
{
    fitNowAndLater();
}

void ZbEditor::visibilityChanged()
{
    fitNowAndLater();
}

void ZbEditor::parentHierarchyChanged()
{
    lendWindowCanvas();
    fitNowAndLater();
}

void ZbEditor::lendWindowCanvas()
{
    auto* top = getTopLevelComponent();
    if (top == canvasOwner.getComponent())
        return;
    // An editor moved to another window takes its look back from the old one before lending it to
    // the new one.
    returnWindowCanvas();
    // The window asks its own component for the context it paints through (in a plug-in the
    // wrapper's, not this editor). A look someone chose for it stays.
    if (&top->getLookAndFeel() == &juce::LookAndFeel::getDefaultLookAndFeel())
    {
        top->setLookAndFeel (&canvasLook);
        canvasOwner = top;
    }
}

void ZbEditor::returnWindowCanvas()
{
    // The window may be gone, which makes the safe pointer null, or may have been given another
    // look since; that look is left alone. `canvasLook` is a member, so this must run before the
    // editor is destroyed.
    if (auto* owner = canvasOwner.getComponent(); owner != nullptr && &owner->getLookAndFeel() == &canvasLook)
        owner->setLookAndFeel (nullptr);
    canvasOwner = nullptr;
}

void ZbEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    fitNowAndLater();
}

void ZbEditor::handleAsyncUpdate()
{
    fitEditor();
}

void ZbEditor::timerCallback()
{
    using namespace TOV_UNITY_ID;
    // The unsigned difference survives the counter's wrap: a resize at 4294967000 and a clock of
    // 454 are 750 ms apart, just enough to save.
    if (sizeDirty && (juce::uint32) (clock() - lastResizeMs) >= saveQuietMs)
        saveSize();

    // The count runs from 0 to 14, so every fifteenth tick fits, about every 495 ms. This catches
    // display changes that reach the editor through no callback.
    if (ticksSinceFit++ >= ticksPerFit - 1)
    {
        ticksSinceFit = 0;
        if (getPeer() != nullptr)
            fitEditor();
    }

    if (startupView != nullptr && !runStartupStep())
        return;

    // `ui` is tested first, so a pending sync is not cleared before there are controls to receive
    // it.
    if (ui != nullptr && processor.uiSyncPending.exchange (false))
        ui->syncControlsFromParams();

    if (ui != nullptr && ui->view != nullptr)
    {
        const auto powered = roomPowered();
        if (ui->view->powerOn != powered)
        {
            // The room view fades its lamps towards the new state itself.
            ui->view->powerOn = powered;
            ui->view->repaint();
        }
    }
}

//==============================================================================
void ZbEditor::beginStartup()
{
    startupBegun = true;
    auto& view = *startupView;
    const auto dir = findArtFolder();
    // An artwork folder that was not found is the empty File, whose children would be
    // looked up at the file-system root.
    const auto haveFolder = dir != juce::File();

    if (view.loader == nullptr)
    {
        view.loader = makeArtLoader();

        if (haveFolder)
        {
            view.bootFile = dir.getChildFile ("boot.jpg");
            // Two levels up from the artwork folder: for /x/render/ui the root is /x, and
            // /x/assets/splash.png is tried before /x/app/assets/splash.png.
            const auto root = dir.getParentDirectory().getParentDirectory();
            for (const auto* candidate : { "assets/splash.png", "app/assets/splash.png" })
            {
                if (root.getChildFile (candidate).existsAsFile())
                {
                    view.splashFile = root.getChildFile (candidate);
                    break;
                }
            }
        }
    }

    // The loader serves normal requests in order, so the boot and splash pictures are listed ahead
    // of the rest.
    view.files.clear();
    if (view.bootFile != juce::File())
        view.files.add (view.bootFile);
    if (view.splashFile != juce::File())
        view.files.addIfNotAlreadyThere (view.splashFile);
    if (haveFolder)
        // noCycles: a link loop in the artwork must not make the search run forever.
        for (const auto& file : dir.findChildFiles (juce::File::findFiles, true, "*.png", juce::File::FollowSymlinks::noCycles))
            view.files.addIfNotAlreadyThere (file);

    for (const auto& file : view.files)
        view.loader->request (file, false);

    view.stage = "the artwork";
}

// Does one piece of work per tick so the message thread can paint in between: request the artwork,
// wait for it, build the UI, prepare its views one call at a time, then swap it in.
bool ZbEditor::runStartupStep()
{
    using namespace TOV_UNITY_ID;
    auto& view = *startupView;

    if (!startupBegun)
    {
        beginStartup();
        return false;
    }

    if (view.loader == nullptr || view.loadedCount != view.files.size())
        return false;

    if (ui == nullptr)
    {
        view.stage = "the controls";
        view.targetProgress = juce::jmax (view.targetProgress, 0.82f);
        ui = std::make_unique<TovUi> (processor.core, false);
        showRoomPowerAtOnce();
        ui->setBounds (getLocalBounds());
        return false;
    }

    if (!startupDone)
    {
        const auto fraction = ui->view != nullptr ? ui->view->prepareNextStartupView() : 1.0f;
        view.stage = "the views";
        // The views fill the last 18 percent: a fraction of 0.5 gives 0.82 + 0.09 = 0.91. The
        // maximum keeps the bar from moving back.
        view.targetProgress = juce::jmax (view.targetProgress, juce::jlimit (0.0f, 1.0f, 0.82f + 0.18f * fraction));
        if (fraction < 1.0f)
            return false;

        startupDone = true;
        ui->finishStartup();
        ui->syncControlsFromParams();
    }

    // Waits until the bar on screen has caught up as well. `view` refers into `startupView`, so it
    // must not be used after the reset below.
    if (view.targetProgress >= 1.0f && view.shownProgress >= 0.995f)
    {
        // The prefetch has served: the room holds what it draws, the close-ups read theirs
        // again when they open.
        startupView.reset();
        // Must follow the reset: the start-up view owns the loader, whose results would still hold
        // the pictures and keep the cache from freeing them.
        releaseUndrawnArt (*ui);
        addAndMakeVisible (*ui);
        return true;
    }

    return false;
}
