#include "ipc/request.hpp"

#include "ipc/json_text.hpp"

namespace parlevo::ipc {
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

std::variant<Request, std::string> decodeRequest(std::string_view text)
{
    if (text.size() > kMaxMessageBytes)
        return std::string("Request is larger than the 64 MiB limit");
    if (!isValidUtf8(text))
        return std::string("Request is not valid UTF-8");

    if (nestedDeeperThan(text, kMaxNesting))
        return std::string("Request is nested too deeply");

    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        // Not only syntax: a number beyond a double's range is an out_of_range.
        return std::string("Request is not valid JSON");
    }
    if (!doc.is_object())
        return std::string("Request must be a JSON object");

    const auto kind = doc.find("kind");
    const auto name = doc.find("name");
    if (kind == doc.end() || !kind->is_string())
        return std::string("Request has no kind");
    if (name == doc.end() || !name->is_string())
        return std::string("Request has no name");

    Request request;
    const auto& kindText = kind->get_ref<const std::string&>();
    if (kindText == "command")
        request.kind = RequestKind::Command;
    else if (kindText == "op")
        request.kind = RequestKind::Operation;
    else
        return std::string("Request kind must be \"command\" or \"op\"");
    request.name = name->get<std::string>();

    if (const auto args = doc.find("args"); args != doc.end() && !args->is_null()) {
        request.args = std::move(*args);
    }
    return request;
}

} // namespace parlevo::ipc
