#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace TOV_UNITY_ID
{

namespace
{
/** The plug-in keeps its files under the user's home; point HOME at a temporary folder so the
    end-to-end tests never read or write the real one. */
class TemporaryHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (const auto* current = std::getenv ("HOME"))
            previousHome = current;

        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tov_e2e_home_" + juce::Uuid().toString());
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (previousHome.isNotEmpty())
            setenv ("HOME", previousHome.toRawUTF8(), 1);

        home.deleteRecursively();
    }

private:
    juce::File home;
    juce::String previousHome;
};

[[maybe_unused]] auto* const temporaryHome = ::testing::AddGlobalTestEnvironment (new TemporaryHome);
} // namespace
} // namespace TOV_UNITY_ID
