// The host's own files: read only as small regular files, written whole and
// private; Parlevo's folders made private, earlier versions' files included.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "linux/config_files.hpp"
#include "linux/private_files.hpp"
#include "scratch_files.hpp"

namespace parlevo::linux_glib {
namespace {

using unittest::modeOf;

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// The file mode creation mask, set for the test and put back after it.
class FileMask {
public:
    explicit FileMask(mode_t mask) : before_(umask(mask)) {}
    ~FileMask() { umask(before_); }
    FileMask(const FileMask&) = delete;
    FileMask& operator=(const FileMask&) = delete;

private:
    mode_t before_;
};

TEST(ConfigFiles, ReadsOnlyASmallRegularFileAndSaysWhyNot)
{
    const unittest::ScratchFolder scratch;
    const auto folder = [&](const std::string& name) { return scratch / ("parlevo/" + name); };
    ASSERT_EQ(mkdir((scratch / "parlevo").c_str(), 0700), 0);
    ConfigFiles config(scratch / "parlevo");
    writeFile(folder("kept"), "http://localhost:11434/v1\n");
    writeFile(folder("elsewhere"), "https://elsewhere.example/v1\n");
    writeFile(folder("large"), std::string(4097, 'x'));
    writeFile(folder("just-fits"), std::string(4096, 'x'));
    ASSERT_EQ(mkfifo(folder("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", folder("zeros").c_str()), 0);
    ASSERT_EQ(symlink(folder("elsewhere").c_str(), folder("link").c_str()), 0);
    ASSERT_EQ(mkdir(folder("folder").c_str(), 0700), 0);

    EXPECT_EQ(config.read("kept"), "http://localhost:11434/v1\n");
    EXPECT_EQ(config.read("just-fits"), std::string(4096, 'x'));
    struct Case {
        const char* name;
        const char* why; // on stderr
    };
    const Case absent[] = {
        {"fifo", "it is not a regular file"}, // a FIFO would block the start for good
        {"zeros", "it is a symbolic link, not a file"}, // /dev/zero would be read until memory runs out
        {"link", "it is a symbolic link, not a file"},
        {"folder", "it is not a regular file"},
        {"large", "it is larger than 4 KB"},
    };
    for (const auto& [name, why] : absent) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(config.read(name)) << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Parlevo: ignoring " + folder(name) + ": " + why + "\n");
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.read("missing"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a file not written yet is no fault";
}

TEST(ConfigFiles, WritesWholeAndPrivateInPlaceOfWhateverHeldTheName)
{
    const FileMask open(0);
    const unittest::ScratchFolder folder;
    ConfigFiles config(folder / "parlevo");
    ASSERT_TRUE(config.write("kept", "one\n"));
    EXPECT_EQ(config.read("kept"), "one\n");
    EXPECT_EQ(modeOf(folder / "parlevo"), 0700u);
    EXPECT_EQ(modeOf(folder / "parlevo/kept"), 0600u);

    // A link is replaced, not written through; a FIFO is replaced, not waited on.
    writeFile(folder / "target", "untouched");
    ASSERT_EQ(symlink((folder / "target").c_str(), (folder / "parlevo/link").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "parlevo/fifo").c_str(), 0644), 0);
    for (const auto* name : {"link", "fifo"}) {
        ASSERT_TRUE(config.write(name, "two\n")) << name;
        EXPECT_EQ(config.read(name), "two\n") << name;
        EXPECT_EQ(modeOf(folder / "parlevo/" + name), 0600u) << name;
    }
    std::ifstream target(folder / "target");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "untouched");
}

TEST(PrivateFiles, EarlierFilesLoseOthersAccessAndLinksAreNotFollowed)
{
    const unittest::ScratchFolder folder;
    const auto ours = folder / "data/parlevo";
    ASSERT_EQ(g_mkdir_with_parents((ours + "/localstorage").c_str(), 0755), 0);
    chmod(ours.c_str(), 0755);
    chmod((ours + "/localstorage").c_str(), 0755);
    writeFile(ours + "/localstorage/app.localstorage", "settings", 0644);
    writeFile(ours + "/ledger", "usage", 0640);
    writeFile(ours + "/read-only", "usage", 0444);
    writeFile(folder / "outside", "someone else's", 0644);
    ASSERT_EQ(mkdir((folder / "shared").c_str(), 0755), 0);
    ASSERT_EQ(symlink((folder / "outside").c_str(), (ours + "/link").c_str()), 0);
    ASSERT_EQ(symlink((folder / "shared").c_str(), (ours + "/folder-link").c_str()), 0);

    testing::internal::CaptureStderr();
    makePrivateFolder(ours);
    makePrivateFolder(folder / "cache/parlevo"); // made
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(modeOf(ours), 0700u);
    EXPECT_EQ(modeOf(ours + "/localstorage"), 0700u);
    EXPECT_EQ(modeOf(ours + "/localstorage/app.localstorage"), 0600u);
    EXPECT_EQ(modeOf(ours + "/ledger"), 0600u);
    EXPECT_EQ(modeOf(ours + "/read-only"), 0400u);
    EXPECT_EQ(modeOf(folder / "cache/parlevo"), 0700u);
    EXPECT_EQ(modeOf(folder / "outside"), 0644u);
    EXPECT_EQ(modeOf(folder / "shared"), 0755u);

    // A folder that is itself a link leads where the user chose, and is left so.
    ASSERT_EQ(symlink((folder / "shared").c_str(), (folder / "config").c_str()), 0);
    makePrivateFolder(folder / "config");
    EXPECT_EQ(modeOf(folder / "shared"), 0755u);
}

TEST(PrivateFiles, NewFilesArePrivateAndTheUsersMaskIsKept)
{
    const FileMask users(027);
    const unittest::ScratchFolder folder;
    keepNewFilesPrivate();
    EXPECT_EQ(userFileMask(), 027u);
    const int fd = open((folder / "made").c_str(), O_CREAT | O_WRONLY, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(modeOf(folder / "made"), 0600u);
    keepNewFilesPrivate(); // again: the user's mask is still the one from before
    EXPECT_EQ(userFileMask(), 027u);
}

} // namespace
} // namespace parlevo::linux_glib
