#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.hpp"
#include "services/enhance.hpp"
#include "services/pipe.hpp"
#include "services/provider_answer.hpp"

namespace {

using parlevo::Invocation;
using parlevo::ports::PipeOrder;
using parlevo::ports::PipeStatus;
namespace services = parlevo::services;
namespace message = parlevo::services::answer_message;

TEST(CommandLineRewrite, ReadsAnActionOrAnInstructionWithItsTextAndStream)
{
    struct Case {
        std::vector<const char*> arguments;
        PipeOrder order;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {{"--run", "formal"}, {.action = "formal"}, std::nullopt},
        {{"--run", "Fix Grammar", "--stream"}, {.action = "Fix Grammar", .stream = true}, std::nullopt},
        {{"--text", "hi there", "--run", "makePolite"}, {.action = "makePolite"}, "hi there"},
        {{"--instruction", "Make it rhyme\nand scan", "--text", ""}, {.instruction = "Make it rhyme\nand scan"}, ""},
        {{"--stream", "--instruction", "Add emojis"}, {.instruction = "Add emojis", .stream = true}, std::nullopt},
    };
    for (const auto& [arguments, order, text] : cases) {
        const auto parsed = parlevo::parseCommandLine(arguments);
        ASSERT_TRUE(parsed.has_value()) << arguments[0] << ": " << parsed.error().message;
        EXPECT_EQ(parsed->kind, Invocation::Kind::rewrite);
        EXPECT_EQ(parsed->order, order) << arguments[0];
        EXPECT_EQ(parsed->text, text) << arguments[0];
    }
    const auto listing = parlevo::parseCommandLine(std::vector<const char*>{"--list-actions"});
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->kind, Invocation::Kind::listActions);

    for (const std::vector<const char*>& refused : {std::vector<const char*>{"--run"}, {"--run", "formal", "--run", "polite"},
             {"--run", "formal", "--instruction", "x"}, {"--text", "hi"}, {"--stream"}, {"--run", "formal", "--capture"},
             {"--run", "formal", "--stream", "--stream"}, {"--instruction", "  "}, {"--run", "a\tb"},
             {"--run", "formal", "--text", "\xff"}, {"--list-actions", "--run", "formal"}, {"--run", "formal", "--list-actions"}})
        EXPECT_FALSE(parlevo::parseCommandLine(refused).has_value()) << refused[0] << " " << refused.size();

    const auto usage = parlevo::usageText();
    for (const auto* option : {"--run ACTION", "--instruction TEXT", "--text TEXT", "--stream", "--list-actions"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(CommandLineRewrite, FindsActionsByIdOrShownNameInAnyCase)
{
    const std::vector<services::CustomOption> own = {
        {.label = "Pirate Talk", .prompt = "Talk like a pirate.", .id = "custom_1700000000000"},
        {.label = "formal", .prompt = "Shadows the built-in one by label.", .id = "custom_1700000000001"},
    };
    struct Case {
        const char* name;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"makeFormal", "makeFormal"},
        {"fix grammar", "grammarCorrection"},
        {"  FIX GRAMMAR \n", "grammarCorrection"},
        {"pirate talk", "custom_1700000000000"},
        {"custom_1700000000001", "custom_1700000000001"},
        {"formal", "makeFormal"}, // the built-in one is shown first
        {"makeformal", std::nullopt}, // an id is matched as it is spelt
        {"Pirate", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(services::actionNamed(name, own), id) << name;
    const auto listed = services::actionListText(services::allActions(own));
    EXPECT_TRUE(listed.starts_with("Fix Grammar\tgrammarCorrection\nNatural\tmakeNatural\n")) << listed;
    EXPECT_TRUE(listed.ends_with("Pirate Talk\tcustom_1700000000000\nformal\tcustom_1700000000001\n")) << listed;
}

TEST(CommandLineRewrite, EachFailureSentenceHasItsExitStatus)
{
    const std::pair<std::string, PipeStatus> cases[] = {
        {std::string(message::kMissingKey), PipeStatus::notSetUp},
        {std::string(message::kNoServer), PipeStatus::notSetUp},
        {std::string(message::kNoModel), PipeStatus::notSetUp},
        {"Refused: only https:// addresses may be requested", PipeStatus::notSetUp},
        {std::string(message::kCutOff), PipeStatus::cutOff},
        {std::string(message::kOutputLimit), PipeStatus::cutOff},
        {std::string(message::kKeyRefused) + " Incorrect API key", PipeStatus::providerFailed},
        {std::string(message::kRateLimited), PipeStatus::providerFailed},
        {std::string(services::kUnknownActionMessage), PipeStatus::badUsage},
        {std::string(services::kBlankInstructionMessage), PipeStatus::badUsage},
        {std::string(services::kLongInstructionMessage) + "2000 characters or fewer.", PipeStatus::badUsage},
        {"The request could not be sent: Could not resolve host", PipeStatus::providerFailed},
    };
    for (const auto& [sentence, status] : cases)
        EXPECT_EQ(services::pipeStatusOf(sentence), status) << sentence;
}

} // namespace
