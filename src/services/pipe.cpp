#include "services/pipe.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "bridge/operation_table.hpp"
#include "services/enhance.hpp"
#include "services/provider_answer.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;
namespace message = answer_message;

// The window label the command's requests go under: no window has it.
constexpr std::string_view kCommandCaller = "command-line";
constexpr std::string_view kSpace = " \t\n\v\f\r";

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> starts)
{
    return std::ranges::any_of(starts, [text](std::string_view start) { return text.starts_with(start); });
}

// Writes a growing answer so that what was written stays a prefix of the
// final text: white space at its start is dropped and at its end held back,
// as the finished answer is trimmed.
class GrowingText {
public:
    explicit GrowingText(std::function<void(std::string_view)> write) : write_(std::move(write)) {}

    void grown(std::string_view soFar)
    {
        const auto start = soFar.find_first_not_of(kSpace);
        if (start == std::string_view::npos)
            return;
        soFar = soFar.substr(start, soFar.find_last_not_of(kSpace) - start + 1);
        extendTo(soFar);
    }

    void finished(std::string_view text) { extendTo(text); }

private:
    void extendTo(std::string_view text)
    {
        if (!text.starts_with(written_) || text.size() == written_.size())
            return;
        const auto more = text.substr(written_.size());
        written_.append(more);
        write_(more);
    }

    std::function<void(std::string_view)> write_;
    std::string written_;
};

class PipeEvents final : public bridge::EventSink {
public:
    PipeEvents(std::string requestId, std::shared_ptr<GrowingText> text)
        : requestId_(std::move(requestId)), text_(std::move(text))
    {
    }

    void emit(const json& event) override
    {
        if (!event.is_object() || event.value("type", "") != kEnhanceProgressEvent)
            return;
        const auto payload = event.find("payload");
        if (payload == event.end() || !payload->is_object() || payload->value("requestId", "") != requestId_)
            return;
        if (const auto text = payload->find("text"); text != payload->end() && text->is_string())
            text_->grown(text->get_ref<const std::string&>());
    }

private:
    std::string requestId_;
    std::shared_ptr<GrowingText> text_;
};

// The enhance operation's answer, brought to the main thread.
class PipeReply final : public bridge::OnceReply {
public:
    PipeReply(ports::TaskRunner& tasks, std::shared_ptr<GrowingText> text, std::shared_ptr<bridge::EventSink> events,
        std::function<void(std::optional<PipeFailure>)> done)
        : tasks_(tasks), text_(std::move(text)), events_(std::move(events)), done_(std::move(done))
    {
    }
    ~PipeReply() override { answerIfDropped(); }

private:
    void deliverValue(json value) override
    {
        tasks_.onMainThread([text = text_, events = events_, done = done_, value = std::move(value)] {
            const auto written = value.find("text");
            if (written == value.end() || !written->is_string())
                return done(PipeFailure{PipeStatus::providerFailed, std::string(message::kNoText)});
            text->finished(written->get_ref<const std::string&>());
            done(std::nullopt);
        });
    }

    void deliverError(std::string message) override
    {
        tasks_.onMainThread([events = events_, done = done_, message = std::move(message)] {
            done(PipeFailure{pipeStatusOf(message), message});
        });
    }

    ports::TaskRunner& tasks_;
    std::shared_ptr<GrowingText> text_;
    // Kept alive until the answer: the operation holds it only weakly.
    std::shared_ptr<bridge::EventSink> events_;
    std::function<void(std::optional<PipeFailure>)> done_;
};

std::string nextRequestId()
{
    static std::atomic<unsigned> counter{0};
    return "command-" + std::to_string(++counter);
}

} // namespace

bool isBlankText(std::string_view text)
{
    return text.find_first_not_of(kSpace) == std::string_view::npos;
}

PipeStatus pipeStatusOf(std::string_view message)
{
    if (startsWithAny(message, {message::kMissingKey, message::kInvalidKey, message::kNoServer, message::kNoModel,
                                   "Refused: "}))
        return PipeStatus::notSetUp;
    if (startsWithAny(message, {message::kOutputLimit, message::kCutOff, message::kTooLong}))
        return PipeStatus::cutOff;
    if (startsWithAny(message, {kUnknownActionMessage, kEmptyTextMessage, kBlankInstructionMessage, kLongInstructionMessage}))
        return PipeStatus::badUsage;
    return PipeStatus::providerFailed;
}

std::string actionListText(const std::vector<ActionListing>& actions)
{
    std::string text;
    for (const auto& action : actions)
        text += action.label + "\t" + action.id + "\n";
    return text;
}

void runPipeOrder(const bridge::Registry& registry, ports::TaskRunner& tasks, const SettingsRecord& settings,
    const PipeOrder& order, PipeOutput output)
{
    const auto failWith = [&](PipeStatus status, std::string message) {
        tasks.onMainThread([done = output.done, failure = PipeFailure{status, std::move(message)}] { done(failure); });
    };
    if (isBlankText(order.text))
        return failWith(PipeStatus::badUsage, std::string(kEmptyTextMessage));
    const auto id = nextRequestId();
    json args{{"requestId", id}, {"text", order.text}, {"stream", order.stream}};
    if (order.instruction.empty()) {
        const auto action = actionNamed(order.action, settings.customOptions);
        if (!action)
            return failWith(PipeStatus::badUsage,
                "No action is named \"" + order.action + "\". See them with: parlevo --list-actions");
        args["actionId"] = *action;
    } else {
        args["instruction"] = order.instruction;
    }
    const auto* enhance = registry.find(bridge::operations::kEnhance);
    if (!enhance)
        return failWith(PipeStatus::providerFailed, "Parlevo cannot send requests from here.");
    auto text = std::make_shared<GrowingText>(output.write);
    std::shared_ptr<bridge::EventSink> events;
    if (order.stream)
        events = std::make_shared<PipeEvents>(id, text);
    const bridge::Caller caller{std::string(kCommandCaller), events};
    (*enhance)(caller, args, std::make_unique<PipeReply>(tasks, text, events, std::move(output.done)));
}

} // namespace parlevo::services
