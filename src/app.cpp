#include "app.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <source_location>

#include <pthread.h>

#include "commands/router.hpp"

namespace parlevo {
namespace {

[[noreturn]] void failStartup(const std::string& report,
    const std::source_location where = std::source_location::current())
{
    std::fprintf(stderr, "%s (at %s:%u)\n", report.c_str(), where.file_name(), static_cast<unsigned>(where.line()));
    std::fflush(stderr);
    std::_Exit(kStartupFailureStatus);
}

struct ThreadBody {
    const std::function<void()>* body;
    const char* name;
};

void* threadEntry(void* data)
{
    const auto* start = static_cast<const ThreadBody*>(data);
    pthread_setname_np(pthread_self(), start->name);
    (*start->body)();
    return nullptr;
}

class ThreadAttributes {
public:
    ThreadAttributes() { pthread_attr_init(&attr_); }
    ~ThreadAttributes() { pthread_attr_destroy(&attr_); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_{};
};

} // namespace

std::optional<std::string> runOnNamedThread(const char* name, std::size_t stackBytes, const std::function<void()>& body)
{
    ThreadAttributes attributes;
    if (const int error = pthread_attr_setstacksize(attributes.get(), stackBytes))
        return std::string(std::strerror(error));
    ThreadBody start{&body, name};
    pthread_t thread{};
    if (const int error = pthread_create(&thread, attributes.get(), threadEntry, &start))
        return std::string(std::strerror(error));
    pthread_join(thread, nullptr);
    return std::nullopt;
}

void run(const StartupHooks& hooks)
{
    auto builder = hooks.makeBuilder();
    builder->registerService(platform::Service::LinkOpener);
    builder->registerService(platform::Service::Clipboard);
    builder->registerService(platform::Service::GlobalShortcut);
    builder->setCommandHandler(commands::routeCommand);

    std::optional<context::ApplicationContext> context;
    bool contextFailed = false;
    const auto threadError = hooks.runThread("parlevo-context", kContextThreadStackBytes, [&] {
        try {
            context = hooks.produceContext();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "thread 'parlevo-context' failed: %s\n", e.what());
            contextFailed = true;
        } catch (...) {
            std::fprintf(stderr, "thread 'parlevo-context' failed with an unknown error\n");
            contextFailed = true;
        }
    });
    if (threadError)
        failStartup("unable to create thread with 8MiB stack: " + *threadError);
    if (contextFailed || !context)
        failStartup("the generated application context failed during its creation");

    std::unique_ptr<platform::Application> application;
    try {
        application = std::move(*builder).build(std::move(*context));
    } catch (const std::exception& e) {
        failStartup(std::string("error while running the application: ") + e.what());
    }
    const int status = application->run();
    application.reset();
    std::exit(status);
}

} // namespace parlevo
