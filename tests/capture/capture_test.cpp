// The host's capture operations on fake ports: what each answers, and how the
// registry runs them.
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/dispatcher.hpp"
#include "bridge/permissions.hpp"
#include "command_call.hpp"
#include "fakes.hpp"
#include "linux/glib_tasks.hpp"
#include "selection_cases.hpp"
#include "services/capture.hpp"

namespace parlevo {
namespace {

using namespace std::chrono_literals;
using fakes::FakeKeystrokeSender;
using fakes::FakeSelectionSource;
using ports::SelectionMiss;

// How the fake source plays each case of the shared table.
Result<std::string, SelectionMiss> fakeRead(const std::string& name)
{
    static const std::map<std::string, Result<std::string, SelectionMiss>> reads{
        {"selected text", testing::kSelectedText},
        {"large text", testing::largeSelection()},
        {"nothing selected", SelectionMiss::NothingSelected},
        {"another application's stale selection", SelectionMiss::OtherApplication},
        {"an owner that does not answer", SelectionMiss::NoAnswer},
        {"not text", SelectionMiss::NotText},
        {"invalid UTF-8", std::string("caf\xE9 latin-1")},
        {"an empty selection", std::string()},
        {"no active application", SelectionMiss::NoActiveApplication},
        {"too large", SelectionMiss::TooLarge},
    };
    return reads.at(name);
}

TEST(GetSelectedText, AnswersEverySelectionCase)
{
    for (const auto& selection : testing::selectionCases()) {
        SCOPED_TRACE(selection.name);
        FakeSelectionSource source([&] { return fakeRead(selection.name); });
        const auto answer = services::getSelectedText(source);
        ASSERT_EQ(answer.has_value(), selection.answered) << (answer ? "answered" : answer.error().message);
        if (answer)
            EXPECT_TRUE(*answer == selection.outcome) << "the text differs";
        else
            EXPECT_EQ(answer.error().message, selection.outcome);
    }
}

TEST(GetSelectedText, AnswersTheTextExactlyAsGivenAndRefusesWhatIsNotUtf8)
{
    struct Row {
        std::string bytes;
        bool text;
    };
    const Row rows[] = {
        {"  leading spaces and a trailing line break\n", true},
        {"\n\n", true},
        {"line one\r\nline two", true},
        {std::string("nul\0inside", 10), true},
        {"a\xED\xA0\x80z", false}, // a lone surrogate
        {"\xF0\x9F\x98", false},   // cut inside a character
        {"\xC0\xAF", false},       // overlong
    };
    for (const auto& row : rows) {
        FakeSelectionSource source([&] { return Result<std::string, SelectionMiss>(row.bytes); });
        const auto answer = services::getSelectedText(source);
        ASSERT_EQ(answer.has_value(), row.text) << ::testing::PrintToString(row.bytes);
        if (row.text)
            EXPECT_EQ(*answer, row.bytes);
        else
            EXPECT_EQ(answer.error().message, "No text selected");
    }
    FakeSelectionSource noDesktop([] { return Result<std::string, SelectionMiss>(SelectionMiss::NoDesktop); });
    EXPECT_EQ(services::getSelectedText(noDesktop).error().message, "Failed to get system-wide element");
}

TEST(CopySelectedText, AnswersTheCopiedTextOrWhyThereIsNone)
{
    using Copy = Result<std::string, SelectionMiss>;
    const nlohmann::json nothing = {{"miss", "nothing"}};
    const nlohmann::json unavailable = {{"miss", "unavailable"}};
    struct Row {
        std::string name;
        bool canSend = true;
        Result<void, ports::KeystrokeFailure> sent{};
        bool watched = true;
        Copy copy = std::string("copied words");
        nlohmann::json answer;
        int copies = 1;
    };
    const Row rows[] = {
        {.name = "a copy arrives", .answer = {{"text", "copied words"}}},
        {.name = "no application took the clipboard", .copy = SelectionMiss::NothingSelected, .answer = nothing},
        {.name = "an image was copied", .copy = SelectionMiss::NotText, .answer = nothing},
        {.name = "the new owner does not answer", .copy = SelectionMiss::NoAnswer, .answer = nothing},
        {.name = "the copy is too large", .copy = SelectionMiss::TooLarge, .answer = {{"miss", "tooLarge"}}},
        {.name = "an empty copy", .copy = std::string(), .answer = nothing},
        {.name = "a copy not in UTF-8", .copy = std::string("caf\xE9"), .answer = nothing},
        // Without seeing the copy arrive it could not be told from an old clipboard: nothing is sent.
        {.name = "no way to watch the clipboard", .watched = false, .answer = unavailable, .copies = 0},
        {.name = "no keystrokes", .canSend = false, .answer = unavailable, .copies = 0},
        {.name = "no copy key", .sent = ports::KeystrokeFailure::NoCopyKey, .answer = unavailable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeKeystrokeSender sender;
        sender.canSend = row.canSend;
        sender.copyResult = row.sent;
        fakes::FakeClipboardWatch watch(row.copy);
        const auto answer = services::copySelectedText(sender, row.watched ? &watch : nullptr);
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_EQ(*answer, row.answer);
        EXPECT_EQ(sender.copies, row.copies);
        EXPECT_TRUE(sender.pastes.empty());
    }
}

TEST(QuietWhileSending, DropsEveryPressWhileParlevoSendsKeysOfItsOwn)
{
    fakes::QueuedTasks tasks;
    const services::SyntheticKeys synthetic(tasks);
    fakes::FakeKeyGrabber inner;
    services::QuietWhileSending keys(inner, synthetic);
    std::vector<bool> presses;
    ASSERT_TRUE(keys.grab("<Control>Insert", [&](bool down) { presses.push_back(down); }));

    auto& press = inner.grabbed.at("<Control>Insert");
    press(true);
    press(false);
    EXPECT_EQ(presses, (std::vector<bool>{true, false}));

    presses.clear();
    {
        const auto sending = synthetic.sending();
        press(true);
    }
    // Still quiet after the keys went: their echo may come later.
    press(false);
    EXPECT_TRUE(presses.empty()) << "the release goes with its dropped press";
    ASSERT_EQ(tasks.spawned.size(), 1u);
    tasks.spawned.front()();
    EXPECT_FALSE(synthetic.busy());
    press(true);
    EXPECT_EQ(presses, (std::vector<bool>{true}));

    keys.release("<Control>Insert");
    EXPECT_TRUE(inner.grabbed.empty());
}

// --- through the registry, as a view's request arrives -----------------------------

struct Answered {
    bool ok = false;
    nlohmann::json value; // or the message
    int sourcesAliveAtAnswer = 0;
};

// Collects answers from any thread.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Answered> answers;
    std::function<int()> alive = [] { return 0; };

    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 20s, [&] { return answers.size() >= count; });
    }
};

class InboxReply final : public bridge::Reply {
public:
    explicit InboxReply(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
    void succeed(nlohmann::json value) override { post({true, std::move(value), inbox_->alive()}); }
    void fail(std::string message) override { post({false, std::move(message), inbox_->alive()}); }

private:
    void post(Answered answer)
    {
        {
            std::lock_guard lock(inbox_->mutex);
            inbox_->answers.push_back(std::move(answer));
        }
        inbox_->arrived.notify_all();
    }
    std::shared_ptr<Inbox> inbox_;
};

struct CommandHost {
    fakes::QueuedTasks tasks;
    services::SyntheticKeys synthetic{tasks};
    std::shared_ptr<std::atomic<int>> sourcesMade = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> sourcesAlive = std::make_shared<std::atomic<int>>(0);
    bridge::Registry registry;
    bridge::Dispatcher dispatcher{capturetest::kCommandPermissions, registry};
    // As the pages' requests are checked.
    bridge::Dispatcher pages{bridge::windowPermissions(), registry};
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();

    CommandHost()
    {
        inbox->alive = [alive = sourcesAlive] { return alive->load(); };
        services::addCaptureCommands(registry,
            {[made = sourcesMade, alive = sourcesAlive] {
                 ++*made;
                 return std::make_unique<FakeSelectionSource>(
                     [] { return Result<std::string, SelectionMiss>(std::string("selected words")); }, alive);
             },
                [] { return std::make_unique<FakeKeystrokeSender>(); },
                [] { return std::make_unique<fakes::FakeClipboardWatch>(std::string("copied words")); }, tasks,
                synthetic});
    }

    void send(const std::string& message, const std::string& window = "main")
    {
        dispatcher.dispatch({window, {}}, message, std::make_unique<InboxReply>(inbox));
    }
    void sendAsPage(const std::string& message, const std::string& window)
    {
        pages.dispatch({window, {}}, message, std::make_unique<InboxReply>(inbox));
    }
};

std::string request(const std::string& name)
{
    return nlohmann::json{{"name", name}, {"args", nlohmann::json::object()}}.dump();
}

std::string refusal(const std::string& name, const std::string& window)
{
    return "Operation " + name + " is not allowed in window \"" + window + "\"";
}

TEST(CaptureCommands, NoPageMayReadTheSelection)
{
    for (const char* window : {"main", "floating", "elsewhere", ""}) {
        CommandHost host;
        host.sendAsPage(request("get_selected_text"), window);
        host.sendAsPage(request("copy_selected_text"), window);
        ASSERT_EQ(host.inbox->answers.size(), 2u) << "refused before dispatch returned";
        EXPECT_EQ(host.inbox->answers[0].value, refusal("get_selected_text", window));
        EXPECT_EQ(host.inbox->answers[1].value, refusal("copy_selected_text", window));
        EXPECT_TRUE(host.tasks.spawned.empty());
        EXPECT_EQ(host.sourcesMade->load(), 0);
    }
}

TEST(CaptureCommands, TheCaptureCommandsRunOnAWorkerWithAFreshSourceGoneBeforeTheAnswer)
{
    CommandHost host;
    host.send(request("get_selected_text"));
    host.send(request("copy_selected_text"));
    EXPECT_TRUE(host.inbox->answers.empty()) << "answered before its task ran";
    EXPECT_EQ(host.sourcesMade->load(), 0) << "the source is made on the worker";
    ASSERT_EQ(host.tasks.spawned.size(), 2u);
    host.tasks.spawned[0]();
    EXPECT_FALSE(host.synthetic.busy());
    host.tasks.spawned[1]();
    ASSERT_EQ(host.inbox->answers.size(), 2u);
    EXPECT_EQ(host.inbox->answers[0].value, "selected words");
    EXPECT_EQ(host.inbox->answers[0].sourcesAliveAtAnswer, 0);
    EXPECT_EQ(host.inbox->answers[1].value, (nlohmann::json{{"text", "copied words"}}));
    EXPECT_TRUE(host.synthetic.busy()) << "shortcuts stay quiet until the copy keystroke's echo is past";
}

TEST(CaptureCommands, NamesAreMatchedExactly)
{
    for (const std::string& name : std::vector<std::string>{"Get_selected_text", "get_selected_text ", " copy_selected_text",
             "check_accessibility_permission", "", "get-selected-text", std::string("copy_selected_text\0", 19),
             "simulate_copy"}) {
        CommandHost host;
        host.send(request(name));
        ASSERT_EQ(host.inbox->answers.size(), 1u);
        EXPECT_EQ(host.inbox->answers[0].value, refusal(name, "main"));
        EXPECT_TRUE(host.tasks.spawned.empty());
        EXPECT_EQ(host.sourcesMade->load(), 0);
    }
}

// On the real worker pool, two reads are inside their sources at the same
// time, and each gets its own answer.
TEST(CaptureCommands, TwoConcurrentSelectionReadsAreEachAnswered)
{
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
        bool everyoneMet = true;
    };
    auto meeting = std::make_shared<Meeting>();
    auto texts = std::make_shared<std::atomic<int>>(0);
    linux_glib::GlibTaskRunner pool;
    const services::SyntheticKeys synthetic(pool);
    bridge::Registry registry;
    services::addCaptureCommands(registry,
        {[meeting, texts] {
             const std::string text = "text " + std::to_string(++*texts);
             return std::make_unique<FakeSelectionSource>([meeting, text] {
                 std::unique_lock lock(meeting->mutex);
                 ++meeting->inside;
                 meeting->changed.notify_all();
                 if (!meeting->changed.wait_for(lock, 20s, [&] { return meeting->inside >= 2; }))
                     meeting->everyoneMet = false;
                 return Result<std::string, SelectionMiss>(text);
             });
         },
            [] { return std::make_unique<FakeKeystrokeSender>(); }, [] { return nullptr; }, pool, synthetic});
    const bridge::Dispatcher dispatcher(capturetest::kCommandPermissions, registry);
    auto inbox = std::make_shared<Inbox>();
    for (int i = 0; i < 2; ++i)
        dispatcher.dispatch({"main", {}}, request("get_selected_text"), std::make_unique<InboxReply>(inbox));
    ASSERT_TRUE(inbox->waitFor(2));
    std::lock_guard lock(inbox->mutex);
    EXPECT_EQ(std::set<nlohmann::json>({inbox->answers[0].value, inbox->answers[1].value}),
        std::set<nlohmann::json>({"text 1", "text 2"}));
    EXPECT_TRUE(meeting->everyoneMet);
}

} // namespace
} // namespace parlevo
