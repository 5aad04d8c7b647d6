// The provider request's operations behind the real dispatcher and permission set.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/operation_table.hpp"
#include "bridge/permissions.hpp"
#include "services/enhance.hpp"
#include "support.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;
using namespace parlevo::test;

constexpr const char* kPlainHttpServer = "http://llm.example.com/v1";

std::shared_ptr<Answer> dispatch(const std::string& window, const std::string& name, const json& args)
{
    static ServiceHost host;
    [[maybe_unused]] static const bool configured = [] {
        // A server reached over plain http: refused before any connection.
        host.settings.provider = "compatible";
        host.settings.modelName = "llama3";
        host.settings.compatible.baseUrl = kPlainHttpServer;
        return true;
    }();
    static const bridge::Dispatcher dispatcher(bridge::windowPermissions(), host.registry);
    auto answer = std::make_shared<Answer>();
    const json message = {{"name", name}, {"args", args}};
    dispatcher.dispatch(bridge::Caller{window, {}}, message.dump(), std::make_unique<RecordingReply>(answer));
    return answer;
}

// Requests the handlers answer at once, so that reaching them shows without
// touching the network: the windows that may send each, and its answer there.
struct Case {
    std::string name;
    json args;
    std::vector<std::string> windows;
    json value;
    std::string error;
};

const std::string kPlainHttpRefused = "Refused: only https:// addresses may be requested";

const Case kCases[] = {
    {std::string(bridge::operations::kEnhance), {{"requestId", "r1"}, {"actionId", "makePolite"}, {"text", "hi"}},
        {"main", "floating"}, nullptr, kPlainHttpRefused},
    {std::string(bridge::operations::kEnhanceCancel), {{"requestId", "r1"}}, {"main", "floating"}, false, ""},
    {std::string(bridge::operations::kServerModels), {{"baseUrl", kPlainHttpServer}}, {"main"}, nullptr,
        kPlainHttpRefused},
};

TEST(ServiceDispatch, OnlyTheWindowsGrantedAnOperationReachItsHandler)
{
    for (const auto& each : kCases) {
        for (const std::string window : {"main", "floating", "settings", "about", "", "Main", "floating-2"}) {
            SCOPED_TRACE(each.name + " from \"" + window + "\"");
            const auto answer = dispatch(window, each.name, each.args);
            ASSERT_TRUE(answered(*answer)) << "not answered at once";
            if (std::ranges::find(each.windows, window) == each.windows.end()) {
                EXPECT_EQ(answer->error.value_or(""),
                    "Operation " + each.name + " is not allowed in window \"" + window + "\"");
            } else if (each.error.empty()) {
                EXPECT_EQ(answer->value, each.value) << answer->error.value_or("");
            } else {
                EXPECT_EQ(answer->error.value_or("(answered)"), each.error);
            }
        }
    }
}

} // namespace
