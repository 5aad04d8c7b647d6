#include "ipc/operations.hpp"

namespace parlevo::ipc {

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

} // namespace parlevo::ipc
