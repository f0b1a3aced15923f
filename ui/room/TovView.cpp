#include "TovView.h"

#include "audio/DocumentGuard.h"
#include "practice/TapeRecorder.h"
#include "ui/foundation/FittedArtCache.h"
#include "ui/foundation/PreparedArt.h"
#include "ui/foundation/VisualActivity.h"

namespace
{
juce::var readJson (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > 16 * 1024 * 1024)
        return {};
    return ZB::DocumentGuard::parseJson (file.loadFileAsString());
}

juce::Rectangle<float> boxOf (const juce::var& v)
{
    if (! v.isArray() || v.size() != 4)
        return {};
    const auto x0 = (float) v[0], y0 = (float) v[1], x1 = (float) v[2], y1 = (float) v[3];
    return juce::Rectangle<float>::leftTopRightBottom (x0, y0, juce::jmax (x0, x1), juce::jmax (y0, y1));
}

juce::Image loadPicture (const juce::File& file)
{
    return file.existsAsFile() ? ZB::PreparedArt::load (file) : juce::Image();
}
} // namespace

TovView::TovView (const juce::File& folder)
{
    ZB::FittedArtCache::shared().addClient();
    setName ("TovmarkRoom");
    artFolder = folder;
    loadManifest (artFolder);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    refreshPresetFiles();
    visualActivity = std::make_unique<ZB::VisualActivity> (*this, [this] { refreshVisualActivity(); });
    refreshVisualActivity();
}

TovView::~TovView()
{
    visualActivity.reset();
    ZB::FittedArtCache::shared().releaseClient();
}

void TovView::loadManifest (const juce::File& folder)
{
    if (folder == juce::File())
        return;

    roomPlate = loadPicture (folder.getChildFile ("room.png"));
    offPlate = loadPicture (folder.getChildFile ("room_off.png"));
    bootPlate = loadPicture (folder.getChildFile ("boot.jpg"));

    const auto scene = readJson (folder.getChildFile ("scene.json"));
    if (auto* pedalSet = scene["pedals"].getDynamicObject())
    {
        for (const auto& entry : pedalSet->getProperties())
        {
            Pedal pedal;
            pedal.name = entry.name.toString();
            pedal.box = boxOf (entry.value["box"]);
            const auto& firstSwitch = entry.value["switches"];
            if (firstSwitch.isArray() && firstSwitch.size() > 0)
                pedal.switchBox = boxOf (firstSwitch[0]["box"]);
            pedals.push_back (pedal);
        }
    }

    const auto sprites = readJson (folder.getChildFile ("sprites/index.json"));
    if (auto* knobs = sprites["knobs"].getDynamicObject())
    {
        for (const auto& entry : knobs->getProperties())
        {
            Knob knob;
            knob.name = entry.name.toString();
            controls[knob.name] = knob;
        }
    }

    const auto close = folder.getChildFile ("close");
    for (const auto& file : close.findChildFiles (juce::File::findFiles, false, "*.png"))
    {
        const auto name = file.getFileNameWithoutExtension();
        if (name.startsWith ("_") || name.contains ("_ledon"))
            continue;
        closeFiles[name] = file;
    }
}

int TovView::pedalIndexOf (const juce::String& name) const
{
    for (size_t i = 0; i < pedals.size(); ++i)
        if (pedals[i].name == name)
            return (int) i;
    return -1;
}

void TovView::coverFit()
{
    if (! roomPlate.isValid())
        return;
    const auto w = (float) roomPlate.getWidth(), h = (float) roomPlate.getHeight();
    const auto s = juce::jmax ((float) getWidth() / w, (float) getHeight() / h);
    cover = juce::AffineTransform::scale (s).translated (((float) getWidth() - w * s) * 0.5f,
                                                         (float) getHeight() - h * s);
    coverScale = s;
    layoutStamp = 1.0f;
}

void TovView::setNote (ZB::Postit::Kind kind, const juce::String& title, const juce::String& body,
                       const juce::String& accept, const juce::String& decline, bool keep)
{
    note.kind = kind;
    note.title = title;
    note.body = body;
    note.primary = accept;
    note.secondary = decline;
    keepNote = keep;
    repaint();
}

void TovView::clearNote()
{
    note.clear();
    keepNote = false;
    repaint();
}

void TovView::refreshVisualActivity()
{
    const bool showing = isShowing() && roomActive;
    wasShowing = showing;
    if (showing)
    {
        if (! isTimerRunning())
            startTimer (16);
    }
    else
    {
        stopTimer();
    }
}

float TovView::prepareNextStartupView()
{
    const auto size = getLocalBounds();
    if (size != startupSize)
    {
        startupSize = size;
        startupIndex = 0;
    }

    if (startupEntries.empty())
    {
        for (const auto& [name, file] : closeFiles)
            if (file.withFileExtension ("json").existsAsFile())
                startupEntries.push_back (name);
        if (closeFiles.count ("above_off") != 0)
            startupEntries.push_back ("above_off");
        startupEntries.push_back ({});
    }

    if (startupIndex >= (int) startupEntries.size())
        return 1.0f;

    const auto entry = startupEntries[(size_t) startupIndex++];
    const auto savedUnit = unit;
    const auto savedZoom = zoom, savedWarm = warm, savedFade = lampFade;

    unit = entry == "above_off" ? juce::String ("above") : entry;
    zoom = unit.isNotEmpty() ? 1.0f : 0.0f;
    warm = 1.0f;
    lampFade = entry == "above_off" ? 0.0f : 1.0f;
    coverFit();

    const int w = juce::jmax (1, getWidth()), h = juce::jmax (1, getHeight());
    if (startupScratch.getWidth() != w || startupScratch.getHeight() != h)
        startupScratch = juce::Image (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g (startupScratch);
        paintScene (g);
    }

    unit = savedUnit;
    zoom = savedZoom;
    warm = savedWarm;
    lampFade = savedFade;
    coverFit();

    return (float) startupIndex / (float) juce::jmax<size_t> (1, startupEntries.size());
}

void TovView::paintScene (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0a0c));
    const auto& plate = (powerOn || ! offPlate.isValid()) ? roomPlate : offPlate;
    if (plate.isValid())
        g.drawImageTransformed (plate, cover);
    paintedUnit = unit;
}

void TovView::debugSelect (const juce::String& name, int tries)
{
    if (closeFiles.count (name) != 0)
    {
        unit = name;
        zoom = 1.0f;
        repaint();
        return;
    }
    if (tries <= 1)
        return;
    juce::Timer::callAfterDelay (500, [safe = juce::Component::SafePointer<TovView> (this), name, tries]
    {
        if (safe != nullptr)
            safe->debugSelect (name, tries - 1);
    });
}

void TovView::bindRecorder()
{
    if (recorder == nullptr)
        return;
    recorder->onTake = [safe = juce::Component::SafePointer<TovView> (this)]
    {
        if (safe != nullptr)
        {
            safe->takeArrived();
            safe->repaint();
        }
    };
}

void TovView::takeArrived() {}
void TovView::removeRecentNow() { repaint(); }
void TovView::deleteTakeNow() { repaint(); }
void TovView::refreshPresetFiles() {}

void TovView::abandonInput()
{
    if (delayHeld)
    {
        delayHeld = false;
        if (onDelayHold)
            onDelayHold (false);
    }
}

void TovView::paint (juce::Graphics& g)
{
    paintScene (g);
}

void TovView::resized()
{
    coverFit();
}

void TovView::focusLost (FocusChangeType)
{
    abandonInput();
}

bool TovView::isInterestedInFileDrag (const juce::StringArray&)
{
    return false;
}

void TovView::filesDropped (const juce::StringArray&, int, int) {}

void TovView::timerCallback()
{
    const float rate = warm < 1.0f ? 0.09f : 0.055f;
    lampFade += ((powerOn ? 1.0f : 0.0f) - lampFade) * rate;
    warm = juce::jmin (1.0f, warm + 1.0f / 48.0f);
    zoom = unit.isNotEmpty() && closeFiles.count (unit) != 0 ? 1.0f : 0.0f;
    if (paintedUnit != unit)
        repaint();
}
