#include "linux/xdg_folders.hpp"

#include <cstdlib>

#include <glib.h>

#include "linux/private_files.hpp"

namespace parlevo::linux_glib {
namespace {

std::string folderUnder(const char* xdgVariable, const char* fallback)
{
    if (const char* base = std::getenv(xdgVariable); base && *base == '/')
        return std::string(base) + "/parlevo";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : g_get_home_dir()) + fallback + "/parlevo";
}

} // namespace

std::string dataFolder()
{
    return folderUnder("XDG_DATA_HOME", "/.local/share");
}

std::string cacheFolder()
{
    return folderUnder("XDG_CACHE_HOME", "/.cache");
}

std::string configFolder()
{
    return folderUnder("XDG_CONFIG_HOME", "/.config");
}

std::string configHome()
{
    const auto ours = configFolder();
    return ours.substr(0, ours.rfind('/'));
}

void keepDataPrivate()
{
    keepNewFilesPrivate();
    for (const auto& folder : {dataFolder(), cacheFolder(), configFolder()})
        makePrivateFolder(folder);
}

} // namespace parlevo::linux_glib
