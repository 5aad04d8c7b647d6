#include "services/links.hpp"

#include "bridge/operation_table.hpp"

namespace parlevo::services {

bool linkAllowed(std::string_view address)
{
    // A scheme, then a word character, then at least one more character that
    // does not end the line. Checked by hand: a backtracking regex recursed per
    // character and overflowed the stack on long addresses.
    if (address.size() > kMaxLinkLength)
        return false;
    const auto isWord = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (const std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
        if (!address.starts_with(scheme) || address.size() < scheme.size() + 2)
            continue;
        const char first = address[scheme.size()];
        const char second = address[scheme.size() + 1];
        if (isWord(first) && second != '\n' && second != '\r')
            return true;
    }
    return false;
}

void addLinkOperations(bridge::Registry& registry, ports::LinkOpener& opener)
{
    registry.addOperation(std::string(bridge::operations::kOpenerOpenUrl), [&opener](const bridge::Caller&, const nlohmann::json& args, bridge::ReplyPtr reply) {
        const auto* url = bridge::stringArg(args, "url");
        if (!url)
            return reply->fail(bridge::argumentError("url", "a string"));
        if (url->size() > kMaxLinkLength)
            return reply->fail("The address is too long to be opened");
        if (!linkAllowed(*url))
            return reply->fail("Only web, mail and phone addresses can be opened");
        auto opened = opener.open(*url);
        if (!opened)
            return reply->fail(std::move(opened).error().message);
        reply->succeed(nullptr);
    });
}

} // namespace parlevo::services
