#include "linux/private_files.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "linux/descriptor.hpp"

namespace parlevo::linux_glib {
namespace {

constexpr mode_t kOthersAccess = 077;
// Deeper than the engine's own folders go; a tree deeper still is not one
// Parlevo made, and is left as it is.
constexpr int kMaxDepth = 16;

std::optional<mode_t> startMask;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Takes group's and others' access away from the open folder and what is
// below it; answers how many items kept theirs.
int tighten(int folder, int depth)
{
    int missed = 0;
    struct stat status {};
    if (fstat(folder, &status) != 0)
        return 1;
    if ((status.st_mode & kOthersAccess) != 0 && fchmod(folder, status.st_mode & 07700) != 0)
        ++missed;
    if (depth >= kMaxDepth)
        return missed;
    const int listed = dup(folder);
    if (listed < 0)
        return missed + 1;
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(listed));
    if (!dir) {
        ::close(listed);
        return missed + 1;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(status.st_mode))
            continue;
        if (S_ISDIR(status.st_mode)) {
            // Opened without following a link that took the folder's place meanwhile.
            if (const Descriptor inner(openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)); inner)
                missed += tighten(inner.get(), depth + 1);
            else
                ++missed;
        } else if ((status.st_mode & kOthersAccess) != 0
            && fchmodat(folder, entry->d_name, status.st_mode & 07700, AT_SYMLINK_NOFOLLOW) != 0) {
            ++missed;
        }
    }
    return missed;
}

} // namespace

void keepNewFilesPrivate()
{
    const mode_t before = umask(kOthersAccess);
    if (!startMask)
        startMask = before;
}

mode_t userFileMask()
{
    if (startMask)
        return *startMask;
    const mode_t current = umask(0);
    umask(current);
    return current;
}

void makePrivateFolder(const std::string& path)
{
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
        std::fprintf(stderr, "Parlevo: the folder %s could not be made: %s\n", path.c_str(), g_strerror(errno));
        return;
    }
    const Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        // A link the user put in the folder's place leads where they chose.
        if (errno != ELOOP && errno != ENOTDIR)
            std::fprintf(stderr, "Parlevo: the folder %s could not be opened: %s\n", path.c_str(), g_strerror(errno));
        return;
    }
    // A folder already private to the user was made (or tightened) by Parlevo, and what
    // is below it since has been written private: no walk through the cache at every start.
    struct stat status {};
    if (fstat(folder.get(), &status) == 0 && (status.st_mode & kOthersAccess) == 0)
        return;
    if (const int missed = tighten(folder.get(), 0); missed > 0)
        std::fprintf(stderr, "Parlevo: %d item%s in %s could not be made private to you\n", missed,
            missed == 1 ? "" : "s", path.c_str());
}

} // namespace parlevo::linux_glib
