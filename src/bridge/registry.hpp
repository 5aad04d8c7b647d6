#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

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

enum class Road {
    Command,   // a bare host command, open to every window
    Operation, // a shell operation, granted by the permission table per window
};

// Every request a view can make, each registered once with its handler.
class Registry {
public:
    void addCommand(std::string name, Handler handler) { add(Road::Command, std::move(name), std::move(handler)); }
    void addOperation(std::string name, Handler handler) { add(Road::Operation, std::move(name), std::move(handler)); }
    const Handler* find(Road road, const std::string& name) const;

private:
    void add(Road road, std::string name, Handler handler);
    std::map<std::pair<Road, std::string>, Handler, std::less<>> handlers_;
};

// Argument readers: a missing or mistyped argument is a clear failure.
const std::string* stringArg(const nlohmann::json& args, const char* key);
std::string argumentError(const char* key, const char* type);

// Answers a reply with a result: its value (null when done), or its failure's message.
void answer(Reply& reply, Result<nlohmann::json> result);
void answer(Reply& reply, Result<void> result);

} // namespace parlevo::bridge
