// gtest comes before Xlib, whose None macro its headers cannot take.
#include <gtest/gtest.h>

#include "x11_harness.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include "bridge/dispatcher.hpp"
#include "bridge/permissions.hpp"
#include "linux/glib_tasks.hpp"
#include "linux/x11/clipboard_watch.hpp"
#include "linux/x11/keystroke.hpp"
#include "linux/x11/selection.hpp"
#include "linux/x11/window_focus.hpp"
#include "services/paste_back.hpp"

namespace parlevo::x11test {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDisplay()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        ADD_FAILURE() << "cannot open the X display";
    return display;
}

std::vector<char*> argvOf(const std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    for (const auto& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

Answered callCommand(const std::string& name)
{
    // The host's commands on the real X11 ports and worker pool, as the app wires them.
    static linux_glib::GlibTaskRunner pool;
    static const bridge::Registry registry = [] {
        static const services::SyntheticKeys synthetic(pool);
        bridge::Registry commands;
        services::addPasteBackCommands(commands,
            {[] { return std::make_unique<x11::X11WindowFocus>(); },
                [] { return std::make_unique<x11::XTestKeystrokeSender>(); }, pool, synthetic});
        return commands;
    }();
    return capturetest::callThrough(registry, name);
}

Result<std::string, ports::SelectionMiss> readSelection()
{
    x11::X11SelectionSource source;
    return services::selectedText(source);
}

Result<std::string, services::CopyMiss> copySelection()
{
    // Watching starts before the keystroke goes, so its copy is not missed.
    const auto watch = x11::X11ClipboardWatch::start();
    x11::XTestKeystrokeSender sender;
    return services::copiedText(sender, watch.get());
}

std::vector<std::string> presses(const std::vector<std::string>& log)
{
    std::vector<std::string> kept;
    for (const auto& line : log)
        if (line.starts_with("press "))
            kept.push_back(line.substr(6));
    return kept;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

Child::Child(const std::vector<std::string>& argv, int* standardOutput)
{
    GError* error = nullptr;
    auto args = argvOf(argv);
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD
                | (standardOutput ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL)),
            nullptr, nullptr, &pid_, nullptr,
            standardOutput, nullptr, &error)) {
        ADD_FAILURE() << "cannot start " << argv.front() << ": " << error->message;
        g_error_free(error);
        pid_ = 0;
    }
}

Child::~Child()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
}

std::optional<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input)
{
    auto args = argvOf(argv);
    GPid pid = 0;
    int in = -1;
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid, &in, &out, nullptr, &error)) {
        ADD_FAILURE() << "cannot run " << argv.front() << ": " << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    std::thread feeder([in, &input] {
        for (std::size_t done = 0; done < input.size();) {
            const auto wrote = write(in, input.data() + done, input.size() - done);
            if (wrote <= 0)
                break;
            done += static_cast<std::size_t>(wrote);
        }
        close(in);
    });
    std::string output;
    char buffer[65536];
    for (ssize_t got; (got = read(out, buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(out);
    feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

ScratchDir::ScratchDir()
{
    char pattern[] = "/tmp/parlevo-x11-test.XXXXXX";
    path_ = mkdtemp(pattern);
}

ScratchDir::~ScratchDir()
{
    runProgram({"rm", "-rf", path_});
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

SelectionFixture::SelectionFixture(const Setup& setup)
{
    writeFile(dir_.file("text"), setup.text);
    std::vector<std::string> argv{SELECTION_FIXTURE, "--log", dir_.file("log"), "--text-file", dir_.file("text"),
        "--select", setup.select};
    if (setup.emptyPrimary)
        argv.push_back("--empty-primary");
    if (setup.terminal)
        argv.push_back("--terminal");
    if (setup.logText)
        argv.push_back("--log-text");
    process_.emplace(argv);

    const bool ready = eventually([&] { return readFile(dir_.file("log")).starts_with("ready "); }, 30s);
    if (!ready) {
        ADD_FAILURE() << "the fixture did not come up";
        return;
    }
    std::istringstream line(readFile(dir_.file("log")).substr(6));
    line >> std::hex >> window_;
    if (setup.activate)
        activate();
}

void SelectionFixture::activate() const
{
    runProgram({"xdotool", "windowactivate", "--sync", std::to_string(window_)});
    if (!eventually([&] { return activeWindow() == window_; }))
        ADD_FAILURE() << "the fixture did not become the active window";
}

std::vector<std::string> SelectionFixture::keyLog() const
{
    std::vector<std::string> lines;
    std::istringstream log(readFile(dir_.file("log")));
    for (std::string line; std::getline(log, line);)
        if (!line.starts_with("ready "))
            lines.push_back(line);
    return lines;
}

std::string SelectionFixture::text() const
{
    std::string last;
    std::istringstream log(readFile(dir_.file("log")));
    for (std::string line; std::getline(log, line);)
        if (line.starts_with("text "))
            last = line.substr(5);
    return last;
}

WindowId activeWindow()
{
    const auto display = openDisplay();
    if (!display)
        return None;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display.get(), DefaultRootWindow(display.get()),
        XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
        &data);
    const Window active = (type == XA_WINDOW && items == 1) ? *reinterpret_cast<unsigned long*>(data) : None;
    if (data)
        XFree(data);
    return active;
}

WindowId primaryOwner()
{
    const auto display = openDisplay();
    return display ? XGetSelectionOwner(display.get(), XA_PRIMARY) : None;
}

unsigned int heldModifierMask()
{
    const auto display = openDisplay();
    XkbStateRec state{};
    if (!display || XkbGetState(display.get(), XkbUseCoreKbd, &state) != Success)
        return ~0u;
    return state.base_mods;
}

std::string clipboardTargets()
{
    return runProgram({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).value_or("");
}

ClipboardHolding::ClipboardHolding(const std::string& bytes, const std::string& type)
{
    writeFile(dir_.file("held"), bytes);
    xclip_.emplace(std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", dir_.file("held")});
    if (!eventually([&] { return runProgram({"xclip", "-o", "-selection", "clipboard", "-t", type}) == bytes; }))
        ADD_FAILURE() << "xclip did not take the clipboard";
}

std::string clipboardText()
{
    return runProgram({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).value_or("");
}

} // namespace parlevo::x11test
