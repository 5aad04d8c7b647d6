#include "linux/config_files.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "linux/descriptor.hpp"
#include "linux/gtk/gobject_ptr.hpp"

namespace parlevo::linux_glib {
namespace {

// Each file holds a line or two; anything larger was not written by Parlevo.
constexpr std::size_t kMaxBytes = 4096;

std::nullopt_t ignoring(const std::string& path, const char* why)
{
    std::fprintf(stderr, "Parlevo: ignoring %s: %s\n", path.c_str(), why);
    return std::nullopt;
}

} // namespace

ConfigFiles::ConfigFiles(std::string directory)
    : directory_(std::move(directory))
{
}

std::optional<std::string> ConfigFiles::read(std::string_view name)
{
    const auto path = directory_ + "/" + std::string(name);
    // Neither a FIFO nor a link to a device may stall or flood the start:
    // opening does not wait, and only a small regular file is read.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT)
            return std::nullopt;
        return ignoring(path, errno == ELOOP ? "it is a symbolic link, not a file" : g_strerror(errno));
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0)
        return ignoring(path, g_strerror(errno));
    if (!S_ISREG(status.st_mode))
        return ignoring(path, "it is not a regular file");
    std::string text(kMaxBytes + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const auto got = ::read(file.get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ignoring(path, g_strerror(errno));
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    if (length > kMaxBytes)
        return ignoring(path, "it is larger than 4 KB");
    text.resize(length);
    return text;
}

Result<void> ConfigFiles::write(std::string_view name, std::string_view text)
{
    if (g_mkdir_with_parents(directory_.c_str(), 0700) != 0)
        return fail("the folder " + directory_ + " could not be made");
    const auto path = directory_ + "/" + std::string(name);
    GError* raw = nullptr;
    // Written beside and renamed over: the old text or the new, never half;
    // whatever stood under the name (a link, a FIFO) is replaced, not written through.
    if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
            G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw)) {
        linux_gtk::GErrorPtr error(raw);
        return fail(error ? error->message : "the file could not be written");
    }
    return {};
}

} // namespace parlevo::linux_glib
