#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app.hpp"

// Each failure runs the real start-up in a child process and checks that it
// ends with status 101 and says why, before any window could appear.
using parlevo::StartupHooks;

TEST(StartupDeathTest, ThreadThatCannotBeCreatedEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StartupHooks hooks;
    hooks.runThread = [](const char*, std::size_t, const std::function<void()>&) -> parlevo::Result<void> {
        return parlevo::fail("Resource temporarily unavailable");
    };
    EXPECT_EXIT(parlevo::run(hooks), testing::ExitedWithCode(101),
        "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

TEST(StartupDeathTest, ContextThatFailsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StartupHooks hooks;
    hooks.produceContext = []() -> parlevo::context::ApplicationContext {
        throw std::runtime_error("the asset table is damaged");
    };
    EXPECT_EXIT(parlevo::run(hooks), testing::ExitedWithCode(101),
        "thread 'parlevo-context' failed: the asset table is damaged\n"
        ".*the generated application context failed during its creation");
}

TEST(StartupDeathTest, BuildThatFailsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            parlevo::run();
        },
        testing::ExitedWithCode(101), "error while running the application: cannot open the X11 display");
}

TEST(Startup, ContextThreadHasTheRequestedStackAndName)
{
    size_t stack = 0;
    char name[32] = {};
    const auto ran = parlevo::runOnNamedThread("parlevo-context", parlevo::kContextThreadStackBytes, [&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    EXPECT_TRUE(ran.has_value());
    EXPECT_GE(stack, 8u * 1024u * 1024u);
    EXPECT_STREQ(name, "parlevo-context");
}
