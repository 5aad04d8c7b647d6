#include <glib.h>

#include "linux/config_files.hpp"
#include "linux/glib_tasks.hpp"
#include "linux/secret_keyring.hpp"
#include "linux/xdg_folders.hpp"
#include "net/curl_http_client.hpp"
#include "ports/command_pipe.hpp"

namespace parlevo::ports {
namespace {

// The window's folders, keyring and network, on GLib's loop alone.
class GlibCommandPlatform final : public CommandPlatform {
public:
    TaskRunner& tasks() override { return tasks_; }
    Keyring& keyring() override { return keyring_; }
    HttpClient& http() override { return http_; }
    HostConfig& config() override { return config_; }
    RecordFiles& settingsFolder() override { return config_; }
    RecordFiles& usageFolder() override { return usage_; }

    void runUntil(const std::function<bool()>& finished) override
    {
        while (!finished())
            g_main_context_iteration(nullptr, TRUE);
    }

private:
    linux_glib::GlibTaskRunner tasks_;
    linux_glib::SecretKeyring keyring_;
    net::CurlHttpClient http_;
    linux_glib::ConfigFiles config_{linux_glib::configFolder()};
    linux_glib::ConfigFiles usage_{linux_glib::dataFolder()};
};

} // namespace

std::unique_ptr<CommandPlatform> makeCommandPlatform()
{
    return std::make_unique<GlibCommandPlatform>();
}

} // namespace parlevo::ports
