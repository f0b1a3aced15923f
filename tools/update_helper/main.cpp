#include "tools/update_helper/LinuxHelperPlatform.h"
#include "tools/update_helper/UpdateHelper.h"

#include <cstdio>
#include <string>
#include <vector>

// The release program: the Linux platform and the fixed waits, nothing read from the
// environment.
int main (int argc, char** argv)
{
    ZB::Helper::closeInheritedDescriptors();

    const std::vector<std::string> args (argv + 1, argv + argc);
    ZB::Helper::LinuxHelperPlatform platform;
    return ZB::Helper::runHelper (args, platform, ZB::Helper::Timing{}, stdout);
}
