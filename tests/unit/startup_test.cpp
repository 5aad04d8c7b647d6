#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "app.hpp"
#include "command_line.hpp"

// Each failure runs the real start-up in a child process and checks that it
// ends with status 101 and says why, before any window could appear.
using parlevo::StartupHooks;

namespace {

// Below the port: this start is the instance, or a running one took its request.
struct FixedGate final : parlevo::ports::InstanceGate {
    bool first;
    explicit FixedGate(bool isFirst) : first(isFirst) {}
    bool claim(parlevo::ports::InstanceRequest) override { return first; }
    void attach(std::function<void(parlevo::ports::InstanceRequest)>) override {}
};

StartupHooks firstInstance()
{
    StartupHooks hooks;
    hooks.makeInstanceGate = [] { return std::make_unique<FixedGate>(true); };
    return hooks;
}

} // namespace

TEST(StartupDeathTest, TheCommandLineIsAnsweredBeforeAnythingStarts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StartupHooks hooks;
    hooks.makeBuilder = []() -> std::unique_ptr<parlevo::ports::ApplicationBuilder> { std::abort(); };
    hooks.makeInstanceGate = [] { return std::make_unique<FixedGate>(false); };
    const auto runWith = [&](std::vector<const char*> arguments) { parlevo::run(arguments, hooks); };

    EXPECT_EXIT(runWith({"--frobnicate"}), testing::ExitedWithCode(2), "Unknown option '--frobnicate'");
    EXPECT_EXIT(runWith({"--capture", "--show"}), testing::ExitedWithCode(2), "one option at most");
    EXPECT_EXIT(runWith({"--version"}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runWith({"--help"}), testing::ExitedWithCode(0), "");
    // A running instance took the request: nothing of this one's own is built.
    EXPECT_EXIT(runWith({"--capture"}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runWith({}), testing::ExitedWithCode(0), "");
}

TEST(StartupDeathTest, ThreadThatCannotBeCreatedEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto hooks = firstInstance();
    hooks.runThread = [](const char*, std::size_t, const std::function<void()>&) -> parlevo::Result<void> {
        return parlevo::fail("Resource temporarily unavailable");
    };
    EXPECT_EXIT(parlevo::run({}, hooks), testing::ExitedWithCode(101),
        "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

TEST(StartupDeathTest, ContextThatFailsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto hooks = firstInstance();
    hooks.produceContext = []() -> parlevo::context::ApplicationContext {
        throw std::runtime_error("the asset table is damaged");
    };
    EXPECT_EXIT(parlevo::run({}, hooks), testing::ExitedWithCode(101),
        "thread 'parlevo-context' failed: the asset table is damaged\n"
        ".*the generated application context failed during its creation");
}

TEST(StartupDeathTest, BuildThatFailsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            parlevo::run({}, firstInstance());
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

TEST(CommandLine, EachOptionAsksForOneThing)
{
    using parlevo::Invocation;
    using Request = parlevo::ports::InstanceRequest;
    using Kind = Request::Kind;
    struct Case {
        std::vector<const char*> arguments;
        Invocation::Kind kind;
        Request request;
    };
    const Case cases[] = {
        {{}, Invocation::Kind::run, {Kind::showMain, ""}},
        {{"--capture"}, Invocation::Kind::run, {Kind::capture, ""}},
        {{"--show"}, Invocation::Kind::run, {Kind::showAssistant, ""}},
        {{"--background"}, Invocation::Kind::run, {Kind::background, ""}},
        {{"--capture", "--action", "makeFormal"}, Invocation::Kind::run, {Kind::capture, "makeFormal"}},
        {{"--action", "custom-1700000000000", "--capture"}, Invocation::Kind::run, {Kind::capture, "custom-1700000000000"}},
        {{"--capture", "--action", "été"}, Invocation::Kind::run, {Kind::capture, "été"}},
        {{"--help"}, Invocation::Kind::help, {}},
        {{"-h"}, Invocation::Kind::help, {}},
        {{"--version"}, Invocation::Kind::version, {}},
    };
    for (const auto& [arguments, kind, request] : cases) {
        const auto parsed = parlevo::parseCommandLine(arguments);
        ASSERT_TRUE(parsed.has_value()) << (arguments.empty() ? "" : arguments[0]) << ": " << parsed.error().message;
        EXPECT_EQ(parsed->kind, kind);
        if (kind == Invocation::Kind::run) {
            EXPECT_EQ(parsed->request, request) << (arguments.empty() ? "" : arguments[0]);
        }
    }
    const std::string longId(201, 'a');
    for (const std::vector<const char*>& refused : {std::vector<const char*>{"--capture=1"}, {"capture"}, {""},
             {"--CAPTURE"}, {"--show", "--show"}, {"--action", "makeFormal"}, {"--capture", "--action"},
             {"--show", "--action", "makeFormal"}, {"--capture", "--action", ""}, {"--capture", "--action", "--show"},
             {"--capture", "--action", "a\nb"}, {"--capture", "--action", "\xff"}, {"--capture", "--action", longId.c_str()},
             {"--capture", "--action", "x", "--show"}})
        EXPECT_FALSE(parlevo::parseCommandLine(refused).has_value()) << refused[0] << " " << refused.size();

    const auto usage = parlevo::usageText();
    for (const auto* option : {"--capture", "--action", "--show", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}
