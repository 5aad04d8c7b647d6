#include <gtest/gtest.h>

#include <gio/gio.h>

#include "linux/engine_environment.hpp"

namespace parlevo::linux_glib {
namespace {

TEST(EngineEnvironment, TunesOnlyWhatTheUserLeftUnsetAndKeepsItFromOtherApplications)
{
    g_setenv("JSC_useJIT", "1", TRUE); // the user's own choice
    g_unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    tuneWebEngine();
    EXPECT_STREQ(g_getenv("JSC_useJIT"), "1");
    EXPECT_STREQ(g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");

    const auto context = untunedLaunchContext();
    gchar** launched = g_app_launch_context_get_environment(context.get());
    EXPECT_EQ(g_environ_getenv(launched, "WEBKIT_DISABLE_COMPOSITING_MODE"), nullptr);
    EXPECT_STREQ(g_environ_getenv(launched, "JSC_useJIT"), "1");
    EXPECT_NE(g_environ_getenv(launched, "PATH"), nullptr);
    g_strfreev(launched);
}

} // namespace
} // namespace parlevo::linux_glib
