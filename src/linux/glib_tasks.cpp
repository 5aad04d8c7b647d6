#include "linux/glib_tasks.hpp"

#include <memory>

#include <gio/gio.h>

#include "linux/guard.hpp"

namespace parlevo::linux_glib {
namespace {

using Work = std::function<void()>;

void runWorkInThread(GTask*, gpointer, gpointer taskData, GCancellable*)
{
    guarded("a background task", *static_cast<Work*>(taskData));
}

void deleteWork(gpointer data)
{
    std::unique_ptr<Work>(static_cast<Work*>(data)); // ownership comes back through this destroy notify
}

} // namespace

void spawnOnPool(std::function<void()> work)
{
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_set_task_data(task, std::make_unique<Work>(std::move(work)).release(), deleteWork);
    g_task_run_in_thread(task, runWorkInThread);
    g_object_unref(task); // the running task holds its own reference
}

void runOnMainLoop(std::function<void()> work)
{
    auto owned = std::make_unique<Work>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            guarded("a main-loop task", *static_cast<Work*>(data));
            return G_SOURCE_REMOVE;
        },
        owned.release(),
        deleteWork);
}

void runOnMainLoopAfter(std::chrono::milliseconds pause, std::function<void()> work)
{
    auto owned = std::make_unique<Work>(std::move(work));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(pause.count()),
        [](gpointer data) -> gboolean {
            guarded("a main-loop timer", *static_cast<Work*>(data));
            return G_SOURCE_REMOVE;
        },
        owned.release(), deleteWork);
}

} // namespace parlevo::linux_glib
