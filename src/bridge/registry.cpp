#include "bridge/registry.hpp"

#include <stdexcept>

namespace parlevo::bridge {

void Registry::addOperation(std::string name, Handler handler)
{
    // A name registered twice is a wiring mistake, found at start-up.
    if (!handlers_.emplace(std::move(name), std::move(handler)).second)
        throw std::logic_error("an operation is registered twice");
}

const Handler* Registry::find(std::string_view name) const
{
    const auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::names() const
{
    std::vector<std::string> names;
    names.reserve(handlers_.size());
    for (const auto& [name, handler] : handlers_)
        names.push_back(name);
    return names;
}

const std::string* stringArg(const nlohmann::json& args, const char* key)
{
    if (!args.is_object())
        return nullptr;
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return nullptr;
    return &it->get_ref<const std::string&>();
}

std::string argumentError(const char* key, const char* type)
{
    return std::string("Argument \"") + key + "\" must be " + type;
}

void answer(Reply& reply, Result<nlohmann::json> result)
{
    if (result)
        reply.succeed(std::move(result).value());
    else
        reply.fail(std::move(result).error().message);
}

void answer(Reply& reply, Result<void> result)
{
    if (result)
        reply.succeed(nullptr);
    else
        reply.fail(std::move(result).error().message);
}

} // namespace parlevo::bridge
