/*
 * Checks where the app keeps its data and that asking for the place creates nothing, with HOME
 * pointed at a new folder for the length of the test.
 */
#include "audio/AppPaths.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace TOV_UNITY_ID
{

namespace
{
/** Points HOME at a fresh folder for one scope, as the user's account would be. */
struct TemporaryHome
{
    TemporaryHome()
    {
        // The value is copied because setenv may invalidate the pointer getenv returned; an unset
        // HOME leaves previous empty, so that the destructor unsets it again.
        if (const char* h = std::getenv ("HOME"))
            previous = h;
        folder = tov::test::makeUniqueFolder ("tov-home");
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (previous)
            ::setenv ("HOME", previous->c_str(), 1);
        else
            ::unsetenv ("HOME");
        folder.deleteRecursively();
    }

    juce::File folder;
    std::optional<std::string> previous;
};
} // namespace

TEST (AppPaths, DataDirIsTovmarkInTheUsersConfigFolderAndIsNotCreated)
{
    const TemporaryHome home;

    const auto dir = AppPaths::dataDir();
    EXPECT_EQ (dir, home.folder.getChildFile (".config/Tovmark"));
    EXPECT_EQ (AppPaths::dataDir(), dir);
    EXPECT_FALSE (dir.exists());
    EXPECT_FALSE (dir.getParentDirectory().exists());
}
} // namespace TOV_UNITY_ID
