#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "services/background.hpp"
#include "services/windows.hpp"
#include "support/fakes.hpp"

namespace {

using parlevo::context::WindowDefinition;
using parlevo::services::WindowRegistry;

// What the factory made, and what happened to each window since.
struct Made {
    WindowDefinition definition;
    std::vector<std::string> calls;
    bool alive = true;
};

class FakeWindow final : public parlevo::test::IdleWindow {
public:
    FakeWindow(std::shared_ptr<Made> made, parlevo::ports::WindowLifecycle& lifecycle)
        : IdleWindow(made->definition.label, lifecycle), made_(std::move(made))
    {
    }
    ~FakeWindow() override { made_->alive = false; }
    void present() override { made_->calls.push_back("present"); }
    void show() override { made_->calls.push_back("show"); }
    void hide() override { made_->calls.push_back("hide"); }
    std::string title() const override { return made_->definition.title; }
    bool visible() const override { return false; }
    // The platform destroying the window on its own.
    void destroyByPlatform() { lifecycle().destroyed(*this); }

private:
    std::shared_ptr<Made> made_;
};

class FakeFactory final : public parlevo::ports::WindowFactory {
public:
    parlevo::Result<std::unique_ptr<parlevo::ports::HostWindow>> make(
        const WindowDefinition& definition, parlevo::ports::WindowLifecycle& lifecycle) override
    {
        made.push_back(std::make_shared<Made>(Made{definition, {}}));
        auto window = std::make_unique<FakeWindow>(made.back(), lifecycle);
        windows.push_back(window.get());
        return std::unique_ptr<parlevo::ports::HostWindow>(std::move(window));
    }
    std::vector<std::shared_ptr<Made>> made;
    std::vector<FakeWindow*> windows;
};

WindowDefinition floating()
{
    WindowDefinition definition;
    definition.label = "floating";
    definition.page = "/floating.html";
    definition.title = "Parlevo";
    definition.width = 600;
    definition.height = 700;
    definition.alwaysOnTop = true;
    return definition;
}

struct Registry : ::testing::Test {
    FakeFactory factory;
    WindowRegistry windows{factory};
};

TEST_F(Registry, OpeningThePreparedDefinitionShowsTheSpareInsteadOfMakingAWindow)
{
    ASSERT_TRUE(windows.prepare(floating()));
    ASSERT_EQ(factory.made.size(), 1u);
    EXPECT_FALSE(factory.made[0]->definition.visible);
    EXPECT_TRUE(windows.labels().empty()) << "a spare is not an open window";
    // Preparing again while it waits changes nothing.
    ASSERT_TRUE(windows.prepare(floating()));
    EXPECT_EQ(factory.made.size(), 1u);

    ASSERT_TRUE(windows.open(floating()));
    EXPECT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(factory.made[0]->calls, std::vector<std::string>{"present"});
    EXPECT_EQ(windows.labels(), std::vector<std::string>{"floating"});

    // Taken: the next window of that definition is made anew, the label rules as ever.
    EXPECT_FALSE(windows.open(floating()));
    windows.find("floating")->close();
    ASSERT_TRUE(windows.open(floating()));
    EXPECT_EQ(factory.made.size(), 2u);
    EXPECT_TRUE(factory.made[1]->definition.visible);
}

TEST_F(Registry, ASpareIsOnlyUsedForTheWindowItWasPreparedAs)
{
    struct Case {
        const char* what;
        void (*change)(WindowDefinition&);
    };
    const Case cases[] = {
        {"another label", [](WindowDefinition& d) { d.label = "elsewhere"; }},
        {"another page", [](WindowDefinition& d) { d.page = "/index.html"; }},
        {"another size", [](WindowDefinition& d) { d.width = 601; }},
        {"another title", [](WindowDefinition& d) { d.title = "Other"; }},
        {"not on top", [](WindowDefinition& d) { d.alwaysOnTop = false; }},
    };
    for (const auto& [what, change] : cases) {
        FakeFactory factory;
        WindowRegistry windows{factory};
        ASSERT_TRUE(windows.prepare(floating()));
        auto wanted = floating();
        change(wanted);
        ASSERT_TRUE(windows.open(wanted)) << what;
        ASSERT_EQ(factory.made.size(), 2u) << what;
        EXPECT_TRUE(factory.made[0]->alive) << what << ": the spare still waits";
        EXPECT_TRUE(factory.made[0]->calls.empty()) << what;
    }
}

TEST_F(Registry, ASpareOfAnotherDefinitionIsReplacedAndAHiddenOpenIsNotShown)
{
    ASSERT_TRUE(windows.prepare(floating()));
    auto other = floating();
    other.height = 500;
    ASSERT_TRUE(windows.prepare(other));
    ASSERT_EQ(factory.made.size(), 2u);
    EXPECT_FALSE(factory.made[0]->alive);

    other.visible = false;
    ASSERT_TRUE(windows.open(other));
    EXPECT_EQ(factory.made.size(), 2u);
    EXPECT_TRUE(factory.made[1]->calls.empty());
}

TEST_F(Registry, ASpareNeitherKeepsTheApplicationAliveNorOutlivesItsPlatformWindow)
{
    int emptied = 0;
    windows.onEmpty([&] { ++emptied; });
    auto main = floating();
    main.label = "main";
    main.page = "/index.html";
    ASSERT_TRUE(windows.open(main));
    ASSERT_TRUE(windows.prepare(floating()));
    auto* spare = factory.windows[1];
    auto* mainWindow = factory.windows[0];
    mainWindow->close();
    mainWindow->destroyByPlatform();
    EXPECT_EQ(emptied, 1);

    // Gone under it (its web process ended, say): forgotten, and the next open makes a window.
    spare->destroyByPlatform();
    EXPECT_FALSE(factory.made[1]->alive);
    ASSERT_TRUE(windows.open(floating()));
    EXPECT_EQ(factory.made.size(), 3u);
}

TEST_F(Registry, PrepareChecksTheDefinitionAsOpenDoes)
{
    auto outside = floating();
    outside.page = "https://example.com/";
    EXPECT_EQ(windows.prepare(outside).error().message, "A window's page must be a path of the application, such as \"/\"");
    auto unnamed = floating();
    unnamed.label.clear();
    EXPECT_FALSE(windows.prepare(unnamed));
    EXPECT_TRUE(factory.made.empty());
}

// Below the port: the notifications shown, by title.
struct Notes final : parlevo::ports::Notifier {
    std::vector<std::string> titles;
    void notify(const std::string& title, const std::string&) override { titles.push_back(title); }
};

TEST_F(Registry, ClosingTheMainWindowLeavesParlevoRunningWithoutItUntilTheUserTurnsThatOff)
{
    parlevo::test::MemoryConfig files;
    parlevo::test::MemoryAutostart login;
    Notes notes;
    parlevo::services::Background background(files, login, notes);
    parlevo::services::keepMainWindowInBackground(windows, background);
    int emptied = 0;
    windows.onEmpty([&] { ++emptied; });
    int backgrounded = 0;
    windows.onBackground([&] { ++backgrounded; });
    WindowDefinition main;
    main.label = "main";
    const auto closeByUser = [&](FakeWindow& window) {
        ASSERT_TRUE(windows.closeRequested(window)) << "closed all the same, its page with it";
        window.close();
        window.destroyByPlatform();
    };
    ASSERT_TRUE(windows.open(main));
    ASSERT_TRUE(windows.open(floating()));
    closeByUser(*factory.windows[0]);
    EXPECT_FALSE(factory.made[0]->alive);
    EXPECT_FALSE(windows.find("main"));
    EXPECT_EQ(notes.titles.size(), 1u);
    EXPECT_EQ(backgrounded, 0) << "the floating window is still open";
    // The last window gone, Parlevo runs on in the background.
    closeByUser(*factory.windows[1]);
    EXPECT_EQ(emptied, 0);
    EXPECT_EQ(backgrounded, 1);

    // Opened again, it is a new window; the user is told only once.
    ASSERT_TRUE(windows.open(main));
    ASSERT_EQ(factory.made.size(), 3u);
    closeByUser(*factory.windows[2]);
    EXPECT_EQ(emptied, 0);
    EXPECT_EQ(notes.titles.size(), 1u);

    // Turned off: Parlevo ends with its last window.
    ASSERT_TRUE(background.setKeepRunning(false));
    ASSERT_TRUE(windows.open(main));
    ASSERT_TRUE(windows.open(floating()));
    closeByUser(*factory.windows[3]);
    EXPECT_EQ(emptied, 0) << "the floating window is still open";
    closeByUser(*factory.windows[4]);
    EXPECT_EQ(emptied, 1);
    EXPECT_EQ(backgrounded, 2);

    // Kept across runs, and the notice is not given again.
    parlevo::services::Background later(files, login, notes);
    EXPECT_FALSE(later.keepRunning());
    ASSERT_TRUE(later.setKeepRunning(true));
    later.closedToBackground();
    EXPECT_EQ(notes.titles.size(), 1u);
}

// A login item that cannot be removed.
struct StuckAutostart final : parlevo::ports::Autostart {
    bool enabled() override { return true; }
    parlevo::Result<void> set(bool on) override
    {
        if (on)
            return {};
        return parlevo::fail("The login item could not be removed");
    }
};

TEST(Background, StartsAtLoginOnlyWhileItKeepsRunningInTheBackground)
{
    parlevo::test::MemoryConfig files;
    parlevo::test::MemoryAutostart login;
    Notes notes;
    parlevo::services::Background background(files, login, notes);
    ASSERT_TRUE(background.setStartAtLogin(true));
    EXPECT_TRUE(background.startAtLogin());

    // Turned off with running in the background, and refused until that is on again.
    ASSERT_TRUE(background.setKeepRunning(false));
    EXPECT_FALSE(login.on);
    EXPECT_FALSE(background.startAtLogin());
    EXPECT_EQ(background.setStartAtLogin(true).error().message,
        "Parlevo starts at login only while it keeps running in the background");
    EXPECT_FALSE(login.on);
    ASSERT_TRUE(background.setKeepRunning(true));
    EXPECT_FALSE(background.startAtLogin()) << "left for the user to turn on again";
    ASSERT_TRUE(background.setStartAtLogin(true));

    // A login item left beside running in the background turned off goes at the next start.
    ASSERT_TRUE(files.write("keep-running", "off\n"));
    parlevo::services::Background later(files, login, notes);
    EXPECT_FALSE(login.on);
    EXPECT_FALSE(later.startAtLogin());
}

TEST(Background, KeepsRunningInTheBackgroundWhileItsLoginItemCannotBeRemoved)
{
    parlevo::test::MemoryConfig files;
    StuckAutostart login;
    Notes notes;
    parlevo::services::Background background(files, login, notes);
    EXPECT_EQ(background.setKeepRunning(false).error().message, "The login item could not be removed");
    EXPECT_TRUE(background.keepRunning());
    EXPECT_TRUE(background.startAtLogin());
    EXPECT_FALSE(files.read("keep-running"));
}

TEST_F(Registry, StartedInTheBackgroundParlevoEndsWithItsLastWindowOnlyOnceItQuits)
{
    int emptied = 0;
    windows.onEmpty([&] { ++emptied; });
    windows.keepRunning(true);
    ASSERT_TRUE(windows.open(floating()));
    factory.windows[0]->close();
    factory.windows[0]->destroyByPlatform();
    EXPECT_EQ(emptied, 0);

    // Quitting: every window closes, and the last one gone ends it.
    ASSERT_TRUE(windows.open(floating()));
    windows.keepRunning(false);
    factory.windows[1]->close();
    factory.windows[1]->destroyByPlatform();
    EXPECT_EQ(emptied, 1);
}

} // namespace
