// The build loader's sources end with the repository in the test process itself, not in a forked
// child that leaves by _exit: a leak-checking build (KW_SANITIZE=address) checks this process's end.
// A program of its own, since the running system is detected once per process and the other build
// loader tests force theirs in children.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Package.h"
#include "installer/SourceConfig.h"
#include "tests/support/GeneratedMirror.h"
#include "tests/support/LoadedForest.h"

// The build files' packages stay listed after the loader is gone, through sources that the
// repository keeps; they go with the repository, taking their packages out of its lists.
TEST(BuildLoaderInProcessTest, TheRepositoryKeepsTheBuildFileSources)
{
    const GeneratedMirror mirror;
    std::vector<const Package*> packages;
    {
        LoadedForest flow(mirror.path());
        flow.load({"zanth-10.1"});
        std::set<std::string> kinds;
        for (const Package* package : flow.repository.getPackages()) {
            Source* source = const_cast<Source*>(package->getSource());
            if (dynamic_cast<SourceConfigLazyAddon*>(source))
                kinds.insert("lazy addon");
            else if (dynamic_cast<SourceConfig*>(source))
                kinds.insert("build files");
            else
                continue;
            EXPECT_EQ(flow.repository.getSources().count(source), 1u) << package->getName().c_str();
            packages.push_back(package);
        }
        EXPECT_EQ(kinds, (std::set<std::string>{"build files", "lazy addon"}));
    }
    // Packages stay allocated for whoever still holds them.
    for (const Package* package : packages)
        EXPECT_EQ(package->getType(), Package::TYPE_DROPPED) << package->getName().c_str();
}
