// Any text a page can post: decoded without crashing, and dispatched so that
// the request is answered exactly once, whichever way it goes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "context/permissions.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/json_text.hpp"

using namespace parlevo;

namespace {

class CountingReply final : public ipc::Reply {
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
        if (!ipc::dumpJson(value))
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

ipc::OperationTable operations()
{
    ipc::OperationTable table;
    // Granted operations with handlers of each kind a real one can be.
    table.add("app.name", [](const ipc::Caller&, const nlohmann::json&, ipc::ReplyPtr reply) { reply->succeed("Parlevo"); });
    table.add("clipboard.writeText", [](const ipc::Caller&, const nlohmann::json& args, ipc::ReplyPtr reply) {
        const auto* text = ipc::stringArg(args, "text");
        if (!text)
            return reply->fail(ipc::argumentError("text", "a string"));
        reply->succeed(nullptr);
    });
    table.add("window.create", [](const ipc::Caller&, const nlohmann::json& args, ipc::ReplyPtr reply) {
        reply->succeed(args); // a copy of the arguments, as deep as they come
    });
    table.add("window.close", [](const ipc::Caller&, const nlohmann::json&, ipc::ReplyPtr) {
        throw std::runtime_error("a handler that fails");
    });
    table.add("window.focus", [](const ipc::Caller&, const nlohmann::json&, ipc::ReplyPtr) {
        // Dropped: answers by itself.
    });
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ipc::Dispatcher dispatcher(context::windowPermissions(), operations(),
        [](const std::string& name, ipc::ReplyPtr& reply) {
            if (name != "check_accessibility_permission")
                return false;
            reply->succeed(true);
            return true;
        });
    if (size == 0)
        return 0;
    // The first byte picks the calling window; the rest is the message.
    static const char* const labels[] = {"main", "floating", "elsewhere", ""};
    const ipc::Caller caller{labels[data[0] % 4], {}};
    int answers = 0;
    dispatcher.dispatch(caller, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
        std::make_unique<CountingReply>(answers));
    if (answers != 1)
        std::abort();
    return 0;
}
