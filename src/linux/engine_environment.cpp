#include "linux/engine_environment.hpp"

#include <string>
#include <vector>

namespace parlevo::linux_glib {
namespace {

struct EngineSetting {
    const char* name;
    const char* value;
};

constexpr EngineSetting kSettings[] = {
    // The views are small pages of text and controls: the web process paints
    // them with Skia on the CPU, and straight into the window rather than
    // through composited layers, which this engine still builds when the views
    // ask for no hardware acceleration. Painting through GL costs most where
    // GL is itself software, and a window's first frame waits for it: a
    // floating window shown from hidden painted in about 170 ms composited and
    // 70 ms without.
    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
    // The pages' scripts run a few times per action, never long: the
    // interpreter alone serves them, and leaving out the JIT compilers keeps
    // about 23 MiB out of the web process (and executable memory out of it).
    {"JSC_useJIT", "0"},
};

// The names this process set itself; the user's own values stay for everyone.
std::vector<std::string>& setHere()
{
    static std::vector<std::string> names;
    return names;
}

} // namespace

void tuneWebEngine()
{
    for (const auto& [name, value] : kSettings) {
        if (g_getenv(name))
            continue;
        g_setenv(name, value, TRUE);
        setHere().emplace_back(name);
    }
}

linux_glib::GObjectPtr<GAppLaunchContext> untunedLaunchContext()
{
    auto context = linux_glib::adopt(g_app_launch_context_new());
    for (const auto& name : setHere())
        g_app_launch_context_unsetenv(context.get(), name.c_str());
    return context;
}

} // namespace parlevo::linux_glib
