#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/reply.hpp"

namespace parlevo::ipc {

// Where the host pushes events for one view; gone once the view is.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const nlohmann::json& event) = 0;
};

struct Caller {
    std::string windowLabel;
    std::weak_ptr<EventSink> events;
};

using OperationHandler = std::function<void(const Caller&, const nlohmann::json& args, ReplyPtr reply)>;

class OperationTable {
public:
    void add(std::string name, OperationHandler handler) { handlers_[std::move(name)] = std::move(handler); }
    const OperationHandler* find(const std::string& name) const
    {
        const auto it = handlers_.find(name);
        return it == handlers_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, OperationHandler> handlers_;
};

// Argument readers for handlers: they fail the reply with a clear message when an
// argument is missing or of the wrong type.
const std::string* stringArg(const nlohmann::json& args, const char* key);
std::string argumentError(const char* key, const char* type);

} // namespace parlevo::ipc
