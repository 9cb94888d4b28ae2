// What only POSIX file systems can hold: links and names with control
// characters.
#include <gtest/gtest.h>

#include "Scratch.h"
#include "SourceTree.h"

namespace ftpdeploy {
namespace {

TEST(SourceTree, TellsWhatItCannotPublish) {
    Scratch oSource;
    oSource.write("ok.txt", "ok");
    oSource.write(".ftpdeploy-state", "mine");
    oSource.write("bad\nname.txt", "x");
    oSource.folder("real");
    fs::create_directory_symlink(oSource.path() / "real", oSource.path() / "loop");
    SourceTree oTree;
    std::string cError;
    ASSERT_TRUE(oTree.scan(oSource.path(), SkipRule(), cError));
    EXPECT_EQ(pathsOf(oTree.files()), (std::vector<std::string>{"ok.txt"}));
    EXPECT_EQ(oTree.problems().size(), 3u);
}

}  // namespace
}  // namespace ftpdeploy
