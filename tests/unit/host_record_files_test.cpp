// The settings and the usage ledger through the real files: private, replaced
// whole by a rename, bounded reads, and an unreadable file set aside on disk.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "linux/config_files.hpp"
#include "services/host_records.hpp"
#include "scratch_files.hpp"

namespace parlevo {
namespace {

using unittest::contentOf;
using unittest::modeOf;
using unittest::namesIn;

// A file mask that lets everyone read, so the modes seen are the ones asked for.
class OpenMask {
public:
    OpenMask() : before_(umask(0)) {}
    ~OpenMask() { umask(before_); }
    OpenMask(const OpenMask&) = delete;
    OpenMask& operator=(const OpenMask&) = delete;

private:
    mode_t before_;
};

TEST(HostRecordFiles, ImportWritesPrivateFilesWholeAndReadsThemBack)
{
    const OpenMask mask;
    const unittest::ScratchFolder home;
    linux_glib::ConfigFiles configFolder(home / "config/parlevo");
    linux_glib::ConfigFiles dataFolder(home / "data/parlevo");
    services::SettingsFile settings(configFolder);
    services::LedgerFile ledger(dataFolder);
    const std::string pageSettings = R"({"provider":"gemini","modelName":"gemini-2.5-pro","customOptions":[]})";
    const std::string pageLedger = R"({"totalCost":0.25,"totalTokens":10,"requestCount":1,"history":[)"
                                   R"({"promptTokens":4,"completionTokens":6,"totalTokens":10,"cost":0.25,)"
                                   R"("timestamp":1718000000000,"provider":"gemini","model":"gemini-2.5-pro"}],"unpricedCount":0})";

    // The host's file holds the page's ledger and the days of its history.
    const std::string hostLedger = pageLedger.substr(0, pageLedger.size() - 1) + R"(,"days":[{"day":")"
        + services::localDay(1718000000000) + R"(","provider":"gemini","model":"gemini-2.5-pro","requests":1,)"
        + R"("promptTokens":4,"completionTokens":6,"totalTokens":10,"cost":0.25,"unpriced":0}]})";

    const auto answer = services::importPageRecords(settings, ledger, pageSettings, pageLedger);
    EXPECT_TRUE(answer.settings.pageRecordMayBeCleared()) << answer.settings.message;
    EXPECT_TRUE(answer.ledger.pageRecordMayBeCleared()) << answer.ledger.message;
    EXPECT_EQ(contentOf(home / "config/parlevo/settings.json"), pageSettings);
    EXPECT_EQ(contentOf(home / "data/parlevo/usage.json"), hostLedger);
    for (const auto* folder : {"config/parlevo", "data/parlevo"})
        EXPECT_EQ(modeOf(home / folder), 0700u) << folder;
    EXPECT_EQ(modeOf(home / "config/parlevo/settings.json"), 0600u);
    EXPECT_EQ(modeOf(home / "data/parlevo/usage.json"), 0600u);
    EXPECT_EQ(namesIn(home / "config/parlevo"), std::set<std::string>{"settings.json"});

    // Once is enough: a second import finds the host's files and leaves them.
    const auto again = services::importPageRecords(settings, ledger, R"({"provider":"openai"})", "{}");
    EXPECT_EQ(again.settings.outcome, services::ImportOutcome::hostRecordKept);
    EXPECT_EQ(again.ledger.outcome, services::ImportOutcome::hostRecordKept);
    EXPECT_EQ(contentOf(home / "config/parlevo/settings.json"), pageSettings);

    // A save replaces the file by a rename: a reader of the old file still sees all
    // of it, and nothing but the record is left in the folder.
    const int before = open((home / "data/parlevo/usage.json").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(before, 0);
    auto more = ledger.load().record;
    more.requestCount = 2;
    ASSERT_TRUE(ledger.save(more));
    std::string old(hostLedger.size() + 1, '\0');
    EXPECT_EQ(pread(before, old.data(), old.size(), 0), static_cast<ssize_t>(hostLedger.size()));
    close(before);
    EXPECT_EQ(old.c_str(), hostLedger);
    EXPECT_EQ(ledger.load().record, more);
    EXPECT_EQ(modeOf(home / "data/parlevo/usage.json"), 0600u);
    EXPECT_EQ(namesIn(home / "data/parlevo"), std::set<std::string>{"usage.json"});
}

TEST(HostRecordFiles, ReadsUpToTheirBoundAndSetsAnUnreadableFileAside)
{
    const OpenMask mask;
    const unittest::ScratchFolder folder;
    ASSERT_EQ(mkdir((folder / "parlevo").c_str(), 0700), 0);
    linux_glib::ConfigFiles files(folder / "parlevo");
    const auto path = [&](const std::string& name) { return folder / ("parlevo/" + name); };

    // Larger than a config file may be, within the record's bound.
    std::ofstream(path("large")) << std::string(services::kMaxRecordBytes, 'x');
    std::ofstream(path("too-large")) << std::string(services::kMaxRecordBytes + 1, 'x');
    EXPECT_EQ(std::get<std::string>(files.readRecord("large", services::kMaxRecordBytes)).size(), services::kMaxRecordBytes);
    EXPECT_EQ(files.readRecord("too-large", services::kMaxRecordBytes),
        ports::RecordFiles::Reading(ports::RecordFiles::Unusable{"it is larger than 1 MB"}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(files.read("large")) << "config files keep their own bound";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(files.readRecord("missing", 1), ports::RecordFiles::Reading(ports::RecordFiles::Absent{}));

    // Renaming never takes another file's place.
    std::ofstream(path("taken")) << "kept";
    EXPECT_FALSE(files.renameRecord("large", "taken"));
    EXPECT_EQ(contentOf(path("taken")), "kept");

    std::ofstream(path("settings.json")) << "{\"provider\":";
    chmod(path("settings.json").c_str(), 0640);
    services::SettingsFile settings(files);
    const auto loaded = settings.load();
    ASSERT_TRUE(loaded.problem);
    std::string aside;
    for (const auto& name : namesIn(folder / "parlevo"))
        if (name.starts_with("settings.json.unreadable-"))
            aside = name;
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(*loaded.problem, "Parlevo could not read its settings in " + path("settings.json")
            + " (the stored settings are not JSON). It was kept as " + path(aside) + ", and the defaults are in use.");
    EXPECT_EQ(contentOf(path(aside)), "{\"provider\":");
    EXPECT_EQ(modeOf(path(aside)), 0640u) << "set aside as it was";
    ASSERT_TRUE(settings.save(services::defaultSettings()));
    EXPECT_EQ(contentOf(path(aside)), "{\"provider\":");
    EXPECT_EQ(modeOf(path("settings.json")), 0600u);
}

} // namespace
} // namespace parlevo
