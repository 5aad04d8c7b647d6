#include "bridge/request.hpp"

#include "bridge/json_text.hpp"

namespace parlevo::bridge {
namespace {

// Counts brackets outside strings; the parser refuses the text if it is not JSON.
bool nestedDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

Result<Request> decodeRequest(std::string_view text)
{
    if (text.size() > kMaxMessageBytes)
        return fail(kTooLargeMessage);
    if (!isValidUtf8(text))
        return fail("Request is not valid UTF-8");

    if (nestedDeeperThan(text, kMaxNesting))
        return fail("Request is nested too deeply");

    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        // Not only syntax: a number beyond a double's range is an out_of_range.
        return fail("Request is not valid JSON");
    }
    if (!doc.is_object())
        return fail("Request must be a JSON object");

    const auto name = doc.find("name");
    if (name == doc.end() || !name->is_string())
        return fail("Request has no name");

    Request request;
    request.name = name->get<std::string>();

    if (const auto args = doc.find("args"); args != doc.end() && !args->is_null()) {
        request.args = std::move(*args);
    }
    return request;
}

} // namespace parlevo::bridge
