// A scratch folder for tests that write real files, and what they read back.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include <glib.h>
#include <gtest/gtest.h>

namespace parlevo::unittest {

// Made empty under /tmp, removed with what is in it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/parlevo-test-XXXXXX";
        path_ = g_mkdtemp(pattern);
    }
    ~ScratchFolder()
    {
        std::error_code failed;
        std::filesystem::remove_all(path_, failed);
        if (failed)
            ADD_FAILURE() << "could not remove " << path_ << ": " << failed.message();
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole file, or none when it cannot be opened.
inline std::optional<std::string> contentOf(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The permission bits of what stands at `path`, links not followed.
inline mode_t modeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The names in a folder; none when it cannot be read.
inline std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace parlevo::unittest
