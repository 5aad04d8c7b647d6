#include "linux/config_files.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "linux/descriptor.hpp"
#include "linux/gobject_ptr.hpp"

namespace parlevo::linux_glib {
namespace {

// Each file holds a line or two; anything larger was not written by Parlevo.
constexpr std::size_t kMaxBytes = 4096;

std::string sizeText(std::size_t bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MB";
    if (bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes) + " bytes";
}

std::nullopt_t ignoring(const std::string& path, const char* why)
{
    std::fprintf(stderr, "Parlevo: ignoring %s: %s\n", path.c_str(), why);
    return std::nullopt;
}

// flock's lock: it goes with the descriptor, so a process that dies lets go.
class FileLock final : public ports::RecordFiles::Lock {
public:
    explicit FileLock(int fd) : file_(fd) {}

private:
    Descriptor file_;
};

} // namespace

ConfigFiles::ConfigFiles(std::string directory)
    : directory_(std::move(directory))
{
}

std::optional<std::string> ConfigFiles::read(std::string_view name)
{
    auto reading = readRecord(name, kMaxBytes);
    if (auto* text = std::get_if<std::string>(&reading))
        return std::move(*text);
    if (const auto* unusable = std::get_if<Unusable>(&reading))
        return ignoring(whereIs(name), unusable->why.c_str());
    return std::nullopt;
}

ConfigFiles::Reading ConfigFiles::readRecord(std::string_view name, std::size_t maxBytes)
{
    const auto path = whereIs(name);
    // Neither a FIFO nor a link to a device may stall or flood the start:
    // opening does not wait, and only a small regular file is read.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT)
            return Absent{};
        return Unusable{errno == ELOOP ? "it is a symbolic link, not a file" : g_strerror(errno)};
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0)
        return Unusable{g_strerror(errno)};
    if (!S_ISREG(status.st_mode))
        return Unusable{"it is not a regular file"};
    std::string text(maxBytes + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const auto got = ::read(file.get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Unusable{g_strerror(errno)};
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    if (length > maxBytes)
        return Unusable{"it is larger than " + sizeText(maxBytes)};
    text.resize(length);
    return text;
}

Result<void> ConfigFiles::write(std::string_view name, std::string_view text)
{
    return writeFile(name, text, G_FILE_SET_CONTENTS_CONSISTENT);
}

Result<void> ConfigFiles::writeRecord(std::string_view name, std::string_view text)
{
    // A record the user built up over months is worth a sync of the folder too.
    return writeFile(name, text, G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE);
}

Result<void> ConfigFiles::writeFile(std::string_view name, std::string_view text, int flags)
{
    if (g_mkdir_with_parents(directory_.c_str(), 0700) != 0)
        return fail("the folder " + directory_ + " could not be made");
    const auto path = whereIs(name);
    GError* raw = nullptr;
    // Written beside and renamed over: the old text or the new, never half;
    // whatever stood under the name (a link, a FIFO) is replaced, not written through.
    if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
            static_cast<GFileSetContentsFlags>(flags), 0600, &raw)) {
        linux_glib::GErrorPtr error(raw);
        return fail(error ? error->message : "the file could not be written");
    }
    return {};
}

Result<void> ConfigFiles::renameRecord(std::string_view name, std::string_view newName)
{
    const auto from = whereIs(name);
    const auto to = whereIs(newName);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // A file system without the no-replace rename: a hard link refuses an existing name too.
    if (errno == EINVAL || errno == ENOSYS) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return {};
        }
    }
    return fail(from + " could not be renamed: " + g_strerror(errno));
}

Result<void> ConfigFiles::removeRecord(std::string_view name)
{
    const auto path = whereIs(name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(path + " could not be removed: " + g_strerror(errno));
    return {};
}

std::string ConfigFiles::whereIs(std::string_view name) const
{
    return directory_ + "/" + std::string(name);
}

Result<std::unique_ptr<ports::RecordFiles::Lock>> ConfigFiles::lockRecord(std::string_view name)
{
    if (g_mkdir_with_parents(directory_.c_str(), 0700) != 0)
        return fail("the folder " + directory_ + " could not be made");
    const auto path = whereIs(std::string(name) + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("the lock " + path + " could not be opened: " + g_strerror(errno));
    auto lock = std::make_unique<FileLock>(fd);
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return fail("the lock " + path + " could not be taken: " + g_strerror(errno));
    return std::unique_ptr<ports::RecordFiles::Lock>(std::move(lock));
}

} // namespace parlevo::linux_glib
