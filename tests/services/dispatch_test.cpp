// The HTTPS operation behind the real dispatcher and permission set.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/permissions.hpp"
#include "support.hpp"

namespace {

using nlohmann::json;
using namespace parlevo::test;

std::shared_ptr<Answer> dispatch(const std::string& window, const std::string& name, const json& args)
{
    static const ServiceHost host;
    static const parlevo::bridge::Dispatcher dispatcher(parlevo::bridge::windowPermissions(), host.registry);
    auto answer = std::make_shared<Answer>();
    const json message = {{"name", name}, {"args", args}};
    dispatcher.dispatch(parlevo::bridge::Caller{window, {}}, message.dump(), std::make_unique<RecordingReply>(answer));
    return answer;
}

// Arguments the handler refuses at once, so that reaching it shows without
// touching the network.
const json kRefusedAtOnce[] = {
    {{"name", "http.request"}, {"args", {{"method", "POST"}, {"url", "http://api.openai.com/v1/chat/completions"}}}},
};

TEST(ServiceDispatch, OnlyTheMainAndFloatingWindowsReachTheServices)
{
    for (const auto* window : {"settings", "about", "", "Main", "floating-2"}) {
        for (const auto& request : kRefusedAtOnce) {
            const auto name = request["name"].get<std::string>();
            const auto answer = dispatch(window, name, request.value("args", json::object()));
            ASSERT_TRUE(answered(*answer)) << name << " from \"" << window << "\" ran";
            EXPECT_EQ(answer->error.value_or(""),
                "Operation " + name + " is not allowed in window \"" + std::string(window) + "\"");
        }
    }
}

TEST(ServiceDispatch, TheMainAndFloatingWindowsReachTheHandlers)
{
    for (const auto* window : {"main", "floating"}) {
        const auto plainHttp = dispatch(
            window, "http.request", {{"method", "POST"}, {"url", "http://api.openai.com/v1/chat/completions"}});
        ASSERT_TRUE(answered(*plainHttp));
        EXPECT_EQ(plainHttp->error.value_or(""), "Refused: only https:// addresses may be requested");
    }
}

} // namespace
