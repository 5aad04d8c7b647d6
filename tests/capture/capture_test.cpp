// The host's selection reads on fake ports: what each gives, and how the
// capture runs them.
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(SelectedText, ReadsEverySelectionCase)
{
    for (const auto& selection : testing::selectionCases()) {
        SCOPED_TRACE(selection.name);
        FakeSelectionSource source([&] { return fakeRead(selection.name); });
        testing::expectOutcome(services::selectedText(source), selection.outcome);
    }
}

TEST(SelectedText, IsTheTextExactlyAsGivenAndNoTextWhenItIsNotUtf8)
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
        const auto read = services::selectedText(source);
        ASSERT_EQ(read.has_value(), row.text) << ::testing::PrintToString(row.bytes);
        if (row.text)
            EXPECT_EQ(*read, row.bytes);
        else
            EXPECT_EQ(read.error(), SelectionMiss::NotText);
    }
    FakeSelectionSource noDesktop([] { return Result<std::string, SelectionMiss>(SelectionMiss::NoDesktop); });
    EXPECT_EQ(services::selectedText(noDesktop).error(), SelectionMiss::NoDesktop);
}

TEST(CopiedText, IsTheCopiedTextOrWhyThereIsNone)
{
    using Copy = Result<std::string, SelectionMiss>;
    using services::CopyMiss;
    struct Row {
        std::string name;
        bool canSend = true;
        Result<void, ports::KeystrokeFailure> sent{};
        bool watched = true;
        Copy copy = std::string("copied words");
        Result<std::string, CopyMiss> copied;
        int copies = 1;
    };
    const Row rows[] = {
        {.name = "a copy arrives", .copied = std::string("copied words")},
        {.name = "no application took the clipboard", .copy = SelectionMiss::NothingSelected, .copied = CopyMiss::nothing},
        {.name = "an image was copied", .copy = SelectionMiss::NotText, .copied = CopyMiss::nothing},
        {.name = "the new owner does not answer", .copy = SelectionMiss::NoAnswer, .copied = CopyMiss::nothing},
        {.name = "the copy is too large", .copy = SelectionMiss::TooLarge, .copied = CopyMiss::tooLarge},
        {.name = "an empty copy", .copy = std::string(), .copied = CopyMiss::nothing},
        {.name = "a copy not in UTF-8", .copy = std::string("caf\xE9"), .copied = CopyMiss::nothing},
        // Without seeing the copy arrive it could not be told from an old clipboard: nothing is sent.
        {.name = "no way to watch the clipboard", .watched = false, .copied = CopyMiss::unavailable, .copies = 0},
        {.name = "no keystrokes", .canSend = false, .copied = CopyMiss::unavailable, .copies = 0},
        {.name = "no copy key", .sent = ports::KeystrokeFailure::NoCopyKey, .copied = CopyMiss::unavailable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeKeystrokeSender sender;
        sender.canSend = row.canSend;
        sender.copyResult = row.sent;
        fakes::FakeClipboardWatch watch(row.copy);
        testing::expectOutcome(services::copiedText(sender, row.watched ? &watch : nullptr), row.copied);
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

// --- the capture's read ----------------------------------------------------------

// Fresh fake ports for every read; the sources made and alive are counted.
struct CaptureHost {
    fakes::QueuedTasks tasks;
    services::SyntheticKeys synthetic{tasks};
    std::shared_ptr<std::atomic<int>> sourcesMade = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> sourcesAlive = std::make_shared<std::atomic<int>>(0);

    services::CapturePorts ports(FakeSelectionSource::Script selection)
    {
        return {[made = sourcesMade, alive = sourcesAlive, selection] {
                    ++*made;
                    return std::make_unique<FakeSelectionSource>(selection, alive);
                },
            [] { return std::make_unique<FakeKeystrokeSender>(); },
            [] { return std::make_unique<fakes::FakeClipboardWatch>(std::string("copied words")); }, tasks, synthetic};
    }
};

Result<std::string, SelectionMiss> selected(std::string text)
{
    return text;
}

TEST(CaptureSelection, ReadsOnAFreshSourceGoneBeforeItReturnsAndCopiesOnlyWhenNothingIsSelected)
{
    CaptureHost host;
    const auto read = services::captureSelection(host.ports([] { return selected("selected words"); }));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "selected words");
    EXPECT_EQ(host.sourcesMade->load(), 1);
    EXPECT_EQ(host.sourcesAlive->load(), 0);
    EXPECT_FALSE(host.synthetic.busy()) << "no copy keystroke was sent";

    const auto copied = services::captureSelection(host.ports([] { return selected(""); }));
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, "copied words");
    EXPECT_EQ(host.sourcesAlive->load(), 0);
    EXPECT_TRUE(host.synthetic.busy()) << "shortcuts stay quiet until the copy keystroke's echo is past";
}

// Two reads at the same time are inside their own sources together, and each
// gets its own text.
TEST(CaptureSelection, TwoConcurrentReadsAreEachAnswered)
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
    const services::CapturePorts ports{[meeting, texts] {
                                           const std::string text = "text " + std::to_string(++*texts);
                                           return std::make_unique<FakeSelectionSource>([meeting, text] {
                                               std::unique_lock lock(meeting->mutex);
                                               ++meeting->inside;
                                               meeting->changed.notify_all();
                                               if (!meeting->changed.wait_for(
                                                       lock, 20s, [&] { return meeting->inside >= 2; }))
                                                   meeting->everyoneMet = false;
                                               return selected(text);
                                           });
                                       },
        [] { return std::make_unique<FakeKeystrokeSender>(); }, [] { return nullptr; }, pool, synthetic};
    std::vector<std::string> read(2);
    {
        std::vector<std::jthread> readers;
        for (auto& text : read)
            readers.emplace_back([&ports, &text] {
                const auto got = services::captureSelection(ports);
                text = got ? *got : "(no text)";
            });
    }
    EXPECT_EQ(std::set<std::string>(read.begin(), read.end()), (std::set<std::string>{"text 1", "text 2"}));
    EXPECT_TRUE(meeting->everyoneMet);
}

} // namespace
} // namespace parlevo
