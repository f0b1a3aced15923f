/*
 * Checks two sets of embedded files, fonts with their licences and default frame pictures, in two
 * steps. First the names, order and bytes are compared with the files in the source tree, through
 * one helper that both sets share. Then the content is put to use: fonts are laid out and drawn,
 * licences and the credit document are read as text, and pictures are decoded. Two tests also hand
 * a sheet to saveSnapshot, and the last one runs a separate tool over the committed pictures.
 */
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <DialogueFonts.h>
#include <FrameDefaults.h>

#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace TOV_UNITY_ID
{

namespace
{
const juce::File sourceDir{ TOV_SOURCE_DIR };
const juce::File snapshotDir{ TOV_TEST_SNAPSHOT_DIR };

struct Embedded
{
    const char* resource;
    const char* original;
    const char* committed; // repository path of the file it embeds
};

// Rows stand in the order of the generated lists, so adding or moving an embedded file means
// changing the same row here. A resource name is not simply the file name: the hyphen goes, the
// dot becomes an underscore, and the repeated OFL.txt gets the suffixes 2 and 3 in list order.
const Embedded dialogueFonts[] = {
    { "BigShoulders800_ttf", "BigShoulders-800.ttf", "resources/fonts/BigShoulders/BigShoulders-800.ttf" },
    { "OFL_txt", "OFL.txt", "resources/fonts/BigShoulders/OFL.txt" },
    { "Hanken400_ttf", "Hanken-400.ttf", "resources/fonts/Hanken/Hanken-400.ttf" },
    { "Hanken500_ttf", "Hanken-500.ttf", "resources/fonts/Hanken/Hanken-500.ttf" },
    { "Hanken600_ttf", "Hanken-600.ttf", "resources/fonts/Hanken/Hanken-600.ttf" },
    { "OFL_txt2", "OFL.txt", "resources/fonts/Hanken/OFL.txt" },
    { "Caveat500_ttf", "Caveat-500.ttf", "resources/fonts/Caveat/Caveat-500.ttf" },
    { "Caveat700_ttf", "Caveat-700.ttf", "resources/fonts/Caveat/Caveat-700.ttf" },
    { "OFL_txt3", "OFL.txt", "resources/fonts/Caveat/OFL.txt" },
};

const Embedded frameDefaults[] = {
    { "donut0_jpg", "donut0.jpg", "resources/frames/donut0.jpg" },
    { "donut1_jpg", "donut1.jpg", "resources/frames/donut1.jpg" },
    { "donut2_jpg", "donut2.jpg", "resources/frames/donut2.jpg" },
    { "donut3_jpg", "donut3.jpg", "resources/frames/donut3.jpg" },
    { "donut4_jpg", "donut4.jpg", "resources/frames/donut4.jpg" },
    { "donut5_jpg", "donut5.jpg", "resources/frames/donut5.jpg" },
    { "donut6_jpg", "donut6.jpg", "resources/frames/donut6.jpg" },
    { "donut7_jpg", "donut7.jpg", "resources/frames/donut7.jpg" },
    { "SOURCES_json", "SOURCES.json", "resources/frames/SOURCES.json" },
};

using Lookup = const char* (*) (const char*, int&);
using OriginalLookup = const char* (*) (const char*);

// Taking the table as a reference to an array of nine makes a table of another length fail to
// compile. The function pointers let one body serve both namespaces. A failed ASSERT leaves this
// function but not the test that called it.
void expectSetMatchesCommittedFiles (const Embedded (&table)[9], const char** names, const char** originals, int count, Lookup lookup, OriginalLookup originalOf)
{
    // Checked first, because the loop reads nine entries from each generated list.
    ASSERT_EQ (count, 9);
    for (int i = 0; i < 9; ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.resource);
        EXPECT_STREQ (names[i], row.resource);
        EXPECT_STREQ (originals[i], row.original);
        EXPECT_STREQ (originalOf (row.resource), row.original);

        juce::MemoryBlock committed;
        ASSERT_TRUE (sourceDir.getChildFile (row.committed).loadFileAsData (committed));

        // Starts at a value no file size can have, so a lookup that leaves it alone is caught.
        int size = -1;
        const auto* bytes = lookup (row.resource, size);
        ASSERT_NE (bytes, nullptr);
        // Sizes must agree before the bytes are compared, or memcmp could read past the shorter
        // block.
        ASSERT_EQ ((size_t) size, committed.getSize());
        EXPECT_EQ (std::memcmp (bytes, committed.getData(), committed.getSize()), 0);
    }
}

// Gives a null pointer for an unknown name, so the caller can assert on it before using the font.
juce::Typeface::Ptr typefaceOf (const char* resource)
{
    int size = 0;
    const auto* bytes = DialogueFonts::getNamedResource (resource, size);
    return bytes == nullptr ? nullptr : juce::Typeface::createSystemTypefaceFor (bytes, (size_t) size);
}
} // namespace

TEST (DialogueFonts, EmbedsTheCommittedFilesInOrderUnderTheirNames)
{
    expectSetMatchesCommittedFiles (dialogueFonts, DialogueFonts::namedResourceList, DialogueFonts::originalFilenames, DialogueFonts::namedResourceListSize, DialogueFonts::getNamedResource, DialogueFonts::getNamedResourceOriginalFilename);

    // The pointer constants are the same bytes the lookup finds.
    int size = 0;
    // Compares addresses, not text, so the lookup must hand out the constant itself.
    EXPECT_EQ (DialogueFonts::getNamedResource ("Caveat500_ttf", size), DialogueFonts::Caveat500_ttf);
    EXPECT_EQ (size, DialogueFonts::Caveat500_ttfSize);
}

// A file name must not work as a key: OFL.txt alone stands for three resources. Case counts too,
// as caveat500_ttf shows.
TEST (DialogueFonts, LooksUpByResourceNameOnly)
{
    struct Case
    {
        const char* name;
    };
    for (const auto c : { Case{ "Caveat-500.ttf" }, Case{ "OFL.txt" }, Case{ "caveat500_ttf" }, Case{ "" }, Case{ nullptr } })
    {
        SCOPED_TRACE (c.name == nullptr ? "null" : c.name);
        int size = 1234;
        EXPECT_EQ (DialogueFonts::getNamedResource (c.name, size), nullptr);
        EXPECT_EQ (size, 0);
        // The generated original-name lookup compares strings and takes no null.
        if (c.name != nullptr)
        {
            EXPECT_EQ (DialogueFonts::getNamedResourceOriginalFilename (c.name), nullptr);
        }
    }
}

TEST (DialogueFonts, EveryFontLoadsAsTheFamilyAndWeightItIsNamedFor)
{
    struct Case
    {
        const char* resource;
        const char* family;
        const char* style;
    };
    const Case cases[] = {
        { "BigShoulders800_ttf", "Big Shoulders", "ExtraBold" },
        { "Hanken400_ttf", "Hanken Grotesk", "Regular" },
        { "Hanken500_ttf", "Hanken Grotesk", "Medium" },
        { "Hanken600_ttf", "Hanken Grotesk", "SemiBold" },
        { "Caveat500_ttf", "Caveat", "Medium" },
        { "Caveat700_ttf", "Caveat", "Bold" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resource);
        const auto typeface = typefaceOf (c.resource);
        ASSERT_NE (typeface, nullptr);
        EXPECT_TRUE (typeface->getName().contains (c.family)) << typeface->getName();
        // The weight may sit in the typeface's name or in its style, so both are searched as one
        // string. A name of Hanken Grotesk Medium with the style Regular would pass for Medium.
        EXPECT_TRUE ((typeface->getName() + " " + typeface->getStyle()).contains (c.style)) << typeface->getStyle();

        // It has real glyphs: text laid out in it has width and leaves ink.
        const auto font = juce::Font (typeface).withHeight (40.0f);
        EXPECT_GT (font.getStringWidthFloat ("Tovmark"), 40.0f);

        // The text is drawn in black on a clear picture, so alpha alone tells ink from background.
        // More than 200 of the 18000 pixels must be over half opaque, which a font with empty
        // glyphs would not reach.
        juce::Image image (juce::Image::ARGB, 300, 60, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::black);
            g.setFont (font);
            g.drawText ("Tovmark", image.getBounds(), juce::Justification::centred, false);
        }
        int inked = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                inked += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        EXPECT_GT (inked, 200);
    }
}

TEST (DialogueFonts, LicenceTextsNameTheirFamilies)
{
    struct Case
    {
        const char* resource;
        const char* copyright;
    };
    const Case cases[] = {
        { "OFL_txt", "The Big Shoulders Project Authors" },
        { "OFL_txt2", "The Hanken Grotesk Project Authors" },
        { "OFL_txt3", "The Caveat Project Authors" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resource);
        int size = 0;
        const auto* bytes = DialogueFonts::getNamedResource (c.resource, size);
        ASSERT_NE (bytes, nullptr);
        const auto text = juce::String::fromUTF8 (bytes, size);
        EXPECT_TRUE (text.startsWith ("Copyright")) << text.substring (0, 80);
        EXPECT_TRUE (text.contains (c.copyright));
        EXPECT_TRUE (text.contains ("SIL OPEN FONT LICENSE Version 1.1"));
    }
}

TEST (DialogueFonts, SpecimenSnapshot)
{
    const char* fonts[] = { "BigShoulders800_ttf", "Hanken400_ttf", "Hanken500_ttf", "Hanken600_ttf", "Caveat500_ttf", "Caveat700_ttf" };
    // Six rows of 70 pixels with a margin of 10 above and below make 440. A seventh font needs the
    // 6 raised as well, or its row falls off the sheet.
    juce::Image sheet (juce::Image::RGB, 900, 70 * 6 + 20, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colours::white);
    int y = 10;
    for (const auto* name : fonts)
    {
        g.setColour (juce::Colours::grey);
        g.setFont (juce::Font (14.0f));
        g.drawText (name, 10, y, 180, 60, juce::Justification::centredLeft);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (typefaceOf (name)).withHeight (44.0f));
        g.drawText ("Tovmark amp 0123 - the sound is wrong", 190, y, 700, 60, juce::Justification::centredLeft);
        y += 70;
    }
    widgettest::saveSnapshot (sheet, "dialogue-fonts");
}

TEST (FrameDefaults, EmbedsTheCommittedFilesInOrderUnderTheirNames)
{
    expectSetMatchesCommittedFiles (frameDefaults, FrameDefaults::namedResourceList, FrameDefaults::originalFilenames, FrameDefaults::namedResourceListSize, FrameDefaults::getNamedResource, FrameDefaults::getNamedResourceOriginalFilename);

    // The pictures are numbered 0 to 7, so donut8_jpg is the first name past the set.
    int size = 1;
    EXPECT_EQ (FrameDefaults::getNamedResource ("donut8_jpg", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (FrameDefaults::getNamedResource ("donut0.jpg", size), nullptr);
}

TEST (FrameDefaults, EachFrameHasItsOwnJpegPicture)
{
    // Four columns and two rows of 200 x 250 cells: picture 5 goes to column 1, row 1, at (200,
    // 250).
    juce::Image contact (juce::Image::RGB, 4 * 200, 2 * 250, true);
    juce::Graphics g (contact);
    juce::Array<juce::Colour> means;

    for (int n = 0; n < 8; ++n)
    {
        SCOPED_TRACE (n);
        int size = 0;
        // The temporary string lives until the call has returned, which is as long as its raw
        // pointer is needed.
        const auto* bytes = FrameDefaults::getNamedResource (("donut" + juce::String (n) + "_jpg").toRawUTF8(), size);
        ASSERT_NE (bytes, nullptr);

        juce::MemoryInputStream in (bytes, (size_t) size, false);
        juce::JPEGImageFormat jpeg;
        ASSERT_TRUE (jpeg.canUnderstand (in));
        // The format check has already read from the stream, so decoding has to begin again at the
        // start.
        in.setPosition (0);
        const auto picture = jpeg.decodeImage (in);
        ASSERT_TRUE (picture.isValid());
        EXPECT_GE (picture.getWidth(), 400);
        EXPECT_GE (picture.getHeight(), 400);

        // Not a flat fill: a picture has light and dark parts.
        float lo = 1.0f, hi = 0.0f;
        double r = 0, gr = 0, b = 0;
        int count = 0;
        // Samples one pixel in 64 for the range and the mean. A valid picture gives at least the
        // pixel at (0, 0), so the count is above zero when it divides below.
        for (int y = 0; y < picture.getHeight(); y += 8)
            for (int x = 0; x < picture.getWidth(); x += 8)
            {
                const auto c = picture.getPixelAt (x, y);
                lo = std::min (lo, c.getBrightness());
                hi = std::max (hi, c.getBrightness());
                r += c.getRed();
                gr += c.getGreen();
                b += c.getBlue();
                ++count;
            }
        EXPECT_GT (hi - lo, 0.4f);
        // The mean is cut down to whole channel values. Pictures that differ in detail but agree
        // in this mean would count as repeated below.
        means.add (juce::Colour ((juce::uint8) (r / count), (juce::uint8) (gr / count), (juce::uint8) (b / count)));

        g.drawImage (picture, (n % 4) * 200, (n / 4) * 250, 200, 250, 0, 0, picture.getWidth(), picture.getHeight());
    }

    // Eight different pictures, not one repeated.
    for (int i = 0; i < means.size(); ++i)
        for (int j = i + 1; j < means.size(); ++j)
            EXPECT_NE (means[i], means[j]) << i << " " << j;

    widgettest::saveSnapshot (contact, "frame-defaults");
}

TEST (FrameDefaults, CreditDocumentListsTheEightPictures)
{
    int size = 0;
    const auto* bytes = FrameDefaults::getNamedResource ("SOURCES_json", size);
    ASSERT_NE (bytes, nullptr);

    const auto doc = juce::JSON::parse (juce::String::fromUTF8 (bytes, size));
    ASSERT_TRUE (doc.isArray());
    ASSERT_EQ (doc.size(), 8);
    for (int n = 0; n < 8; ++n)
    {
        SCOPED_TRACE (n);
        const auto& entry = doc[n];
        ASSERT_TRUE (entry.isObject());
        auto* obj = entry.getDynamicObject();
        juce::StringArray keys;
        for (const auto& p : obj->getProperties())
            keys.add (p.name.toString());
        // The comparison is ordered, so an entry must hold exactly these six keys in this
        // sequence.
        EXPECT_EQ (keys, juce::StringArray ({ "file", "title", "creator", "licence", "source", "original" }));
        EXPECT_EQ (entry["file"].toString(), "donut" + juce::String (n) + ".jpg");
        EXPECT_EQ (entry["licence"].toString(), "CC0");
        for (const auto& k : keys)
            EXPECT_TRUE (entry[juce::Identifier (k)].toString().isNotEmpty()) << k;
    }
}

// The committed pictures are what the project's own tool draws; a stale copy fails here.
TEST (FrameDefaults, ToolRedrawsTheCommittedFilesByteForByte)
{
    const auto tool = snapshotDir.getParentDirectory().getChildFile ("tools/frames/tov_make_frames");
    if (!tool.existsAsFile())
        GTEST_SKIP() << "tov_make_frames is not built";

    juce::ChildProcess check;
    // Arguments go as a list, so a directory with spaces in its path stays one argument.
    ASSERT_TRUE (check.start (juce::StringArray{ tool.getFullPathName(), "--check", sourceDir.getChildFile ("resources/frames").getFullPathName() }));
    // The output is drained before waiting, since a child that fills its pipe would otherwise
    // stall and not exit. Reading goes on until the output ends, so the 60 seconds are counted
    // from then.
    const auto output = check.readAllProcessOutput();
    EXPECT_TRUE (check.waitForProcessToFinish (60000));
    EXPECT_EQ (check.getExitCode(), 0u) << output;
}
} // namespace TOV_UNITY_ID
