#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/reply.hpp"
#include "bridge/result.hpp"

namespace parlevo::bridge {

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

// Answers `reply` exactly once, now or later, from any thread.
using Handler = std::function<void(const Caller&, const nlohmann::json& args, ReplyPtr reply)>;

// Every operation a view can call, each registered once with its handler;
// the permission table decides which window may call it.
class Registry {
public:
    void addOperation(std::string name, Handler handler);
    const Handler* find(std::string_view name) const;
    // Every registered name, sorted.
    std::vector<std::string> names() const;

private:
    std::map<std::string, Handler, std::less<>> handlers_;
};

// Argument readers: a missing or mistyped argument is a clear failure.
const std::string* stringArg(const nlohmann::json& args, const char* key);
std::string argumentError(const char* key, const char* type);

// Answers a reply with a result: its value (null when done), or its failure's message.
void answer(Reply& reply, Result<nlohmann::json> result);
void answer(Reply& reply, Result<void> result);

} // namespace parlevo::bridge
