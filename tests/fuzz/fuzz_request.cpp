// Any text a page can post: decoded without crashing, and dispatched so that
// the request is answered exactly once, whichever way it goes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "bridge/dispatcher.hpp"
#include "bridge/json_text.hpp"
#include "bridge/permissions.hpp"

using namespace parlevo;

namespace {

class CountingReply final : public bridge::Reply {
public:
    explicit CountingReply(int& answers) : answers_(answers) {}
    ~CountingReply() override
    {
        if (!answered_)
            ++answers_; // stands for the failure a dropped reply answers with
    }
    void succeed(nlohmann::json value) override
    {
        answer();
        // Whatever a handler answers must be encodable for the page.
        if (!bridge::dumpJson(value))
            std::abort();
    }
    void fail(std::string) override { answer(); }

private:
    void answer()
    {
        if (answered_)
            std::abort(); // answered twice
        answered_ = true;
        ++answers_;
    }
    int& answers_;
    bool answered_ = false;
};

bridge::Registry requests()
{
    bridge::Registry table;
    // Granted operations with handlers of each kind a real one can be.
    table.addOperation("app.name", [](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) { reply->succeed("Parlevo"); });
    table.addOperation("clipboard.writeText", [](const bridge::Caller&, const nlohmann::json& args, bridge::ReplyPtr reply) {
        const auto* text = bridge::stringArg(args, "text");
        if (!text)
            return reply->fail(bridge::argumentError("text", "a string"));
        reply->succeed(nullptr);
    });
    table.addOperation("window.create", [](const bridge::Caller&, const nlohmann::json& args, bridge::ReplyPtr reply) {
        reply->succeed(args); // a copy of the arguments, as deep as they come
    });
    table.addOperation("window.close", [](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr) {
        throw std::runtime_error("a handler that fails");
    });
    table.addOperation("window.focus", [](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr) {
        // Dropped: answers by itself.
    });
    table.addOperation("get_selected_text", [](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
        reply->succeed("selected");
    });
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bridge::Registry registry = requests();
    static const bridge::Dispatcher dispatcher(bridge::windowPermissions(), registry);
    if (size == 0)
        return 0;
    // The first byte picks the calling window; the rest is the message.
    static const char* const labels[] = {"main", "floating", "elsewhere", ""};
    const bridge::Caller caller{labels[data[0] % 4], {}};
    int answers = 0;
    dispatcher.dispatch(caller, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
        std::make_unique<CountingReply>(answers));
    if (answers != 1)
        std::abort();
    return 0;
}
