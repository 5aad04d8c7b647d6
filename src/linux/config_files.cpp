#include "linux/config_files.hpp"

#include <memory>

#include <glib.h>
#include <glib/gstdio.h>

#include "linux/gtk/gobject_ptr.hpp"

namespace parlevo::linux_glib {

ConfigFiles::ConfigFiles(std::string directory)
    : directory_(std::move(directory))
{
}

std::optional<std::string> ConfigFiles::read(std::string_view name)
{
    const auto path = directory_ + "/" + std::string(name);
    gchar* raw = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr))
        return std::nullopt;
    linux_gtk::GCharPtr contents(raw);
    return std::string(contents.get(), length);
}

Result<void> ConfigFiles::write(std::string_view name, std::string_view text)
{
    if (g_mkdir_with_parents(directory_.c_str(), 0700) != 0)
        return fail("the folder " + directory_ + " could not be made");
    const auto path = directory_ + "/" + std::string(name);
    GError* raw = nullptr;
    // Written beside and renamed over: the old text or the new, never half.
    if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
            G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw)) {
        linux_gtk::GErrorPtr error(raw);
        return fail(error ? error->message : "the file could not be written");
    }
    return {};
}

} // namespace parlevo::linux_glib
