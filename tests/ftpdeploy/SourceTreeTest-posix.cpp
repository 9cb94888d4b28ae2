// What only POSIX file systems can hold: links and names with control
// characters.
#include <gtest/gtest.h>

#include <algorithm>

#include "Scratch.h"
#include "local/SourceTree.h"

namespace ftpdeploy {
namespace {

TEST(SourceTree, TellsWhatItCannotPublish) {
    Scratch oSource;
    oSource.write("ok.txt", "ok");
    oSource.write(".ftpdeploy-state", "mine");
    oSource.write("bad\nname.txt", "x");
    oSource.write("sub/tab\there\x01.txt", "x");
    oSource.folder("real");
    fs::create_directory_symlink(oSource.path() / "real", oSource.path() / "loop");
    SourceTree oTree;
    std::string cError;
    ASSERT_TRUE(oTree.scan(oSource.path(), SkipRule(), cError));
    EXPECT_EQ(pathsOf(oTree.files()), (std::vector<std::string>{"ok.txt"}));
    ASSERT_EQ(oTree.problems().size(), 4u);
    // The name itself, escaped; where it is only for a name inside a folder.
    const std::vector<std::string>& aProblems = oTree.problems();
    EXPECT_NE(std::find(aProblems.begin(), aProblems.end(),
                        "the name \"bad\\nname.txt\" holds a control character FTP cannot carry"),
              aProblems.end());
    EXPECT_NE(std::find(aProblems.begin(), aProblems.end(),
                        "the name \"tab\\there\\x01.txt\" of an entry in sub/ holds a control "
                        "character FTP cannot carry"),
              aProblems.end());
}

TEST(SourceTree, FollowsLinksOnlyToFilesInsideTheSource) {
    Scratch oOutside;
    oOutside.write("id_rsa", "PRIVATE KEY");
    Scratch oSource;
    oSource.write("docs/guide.txt", "guide");
    fs::create_symlink(oOutside.path() / "id_rsa", oSource.path() / "key.pem");
    fs::create_symlink("docs/guide.txt", oSource.path() / "guide.txt");
    fs::create_symlink("missing.txt", oSource.path() / "gone.txt");
    // The source reached through a link of its own: links are judged by where they end.
    fs::create_directory_symlink(oSource.path(), oOutside.path() / "publish");
    SourceTree oTree;
    std::string cError;
    ASSERT_TRUE(oTree.scan(oOutside.path() / "publish", SkipRule(), cError)) << cError;
    EXPECT_EQ(pathsOf(oTree.files()), (std::vector<std::string>{"docs/guide.txt", "guide.txt"}));
    EXPECT_EQ(oTree.local(oTree.files()[1]), fs::canonical(oSource.path() / "docs" / "guide.txt"));
    EXPECT_EQ(oTree.problems(),
              (std::vector<std::string>{
                  "the link key.pem leads outside the source folder and is not followed"}));
    EXPECT_EQ(oTree.notes(),
              (std::vector<std::string>{"gone.txt is a link to nothing: no content, not sent"}));
}

TEST(SourceTree, ALinkTheSystemCannotFollowIsAProblemNotALinkToNothing) {
    Scratch oSource;
    oSource.write("index.html", "home");
    fs::create_symlink("round.txt", oSource.path() / "round.txt");
    SourceTree oTree;
    std::string cError;
    ASSERT_TRUE(oTree.scan(oSource.path(), SkipRule(), cError)) << cError;
    EXPECT_EQ(pathsOf(oTree.files()), (std::vector<std::string>{"index.html"}));
    EXPECT_EQ(oTree.problems(),
              (std::vector<std::string>{"cannot read round.txt: Too many levels of symbolic links"}));
    EXPECT_TRUE(oTree.notes().empty());
}

}  // namespace
}  // namespace ftpdeploy
