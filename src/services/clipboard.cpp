#include "services/clipboard.hpp"

#include <memory>

#include "bridge/operation_table.hpp"
#include "bridge/json_text.hpp"

namespace parlevo::services {

void addClipboardOperations(bridge::Registry& registry, ports::Clipboard& clipboard)
{
    registry.addOperation(std::string(bridge::operations::kClipboardReadText), [&clipboard](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
        clipboard.readText([reply = std::shared_ptr<bridge::Reply>(std::move(reply))](Result<std::string> text) {
            if (!text)
                return reply->fail(std::move(text).error().message);
            auto value = bridge::utf8String(std::move(*text));
            if (!value)
                return reply->fail("The clipboard text is not valid UTF-8");
            reply->succeed(std::move(*value));
        });
    });
    registry.addOperation(std::string(bridge::operations::kClipboardWriteText), [&clipboard](const bridge::Caller&, const nlohmann::json& args, bridge::ReplyPtr reply) {
        const auto* text = bridge::stringArg(args, "text");
        if (!text)
            return reply->fail(bridge::argumentError("text", "a string"));
        clipboard.writeText(*text);
        reply->succeed(nullptr);
    });
}

} // namespace parlevo::services
