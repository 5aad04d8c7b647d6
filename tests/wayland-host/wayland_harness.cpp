#include "wayland_harness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <csignal>
#include <sys/mman.h>
#include <sstream>
#include <unistd.h>

#include "linux/wayland/client.hpp"
#include "linux/wayland/clipboard_watch.hpp"
#include "linux/wayland/keymap.hpp"
#include "linux/wayland/selection.hpp"
#include "linux/wayland/virtual_keyboard.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace parlevo::waylandtest {
namespace {

using namespace wayland;

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The focused node's name in sway's tree, depth first.
std::string focusedName(const nlohmann::json& node)
{
    if (node.value("focused", false) && node.contains("name") && node["name"].is_string())
        return node["name"];
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!node.contains(children))
            continue;
        for (const auto& child : node[children]) {
            if (auto name = focusedName(child); !name.empty())
                return name;
        }
    }
    return "";
}

} // namespace

Result<std::string, ports::SelectionMiss> readSelection(const wayland::ActivityWatcher* watcher)
{
    DataControlSelection source(watcher);
    return services::selectedText(source);
}

Result<std::string, services::CopyMiss> copySelection()
{
    // Watching starts before the keystroke goes, so its copy is not missed.
    const auto watch = DataControlClipboardWatch::start();
    VirtualKeyboardSender sender;
    return services::copiedText(sender, watch.get());
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        while (g_main_context_iteration(nullptr, FALSE)) { }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::optional<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input)
{
    std::vector<const char*> args;
    for (const auto& arg : argv)
        args.push_back(arg.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(args.data(),
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &error);
    if (!process) {
        ADD_FAILURE() << "cannot run " << argv.front() << ": " << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    GBytes* in = g_bytes_new(input.data(), input.size());
    // The main loop keeps running meanwhile: the program may ask this process
    // (its clipboard, served from the loop) for something.
    struct Outcome {
        bool done = false;
        bool ran = false;
        GBytes* out = nullptr;
        GError* error = nullptr;
    } outcome;
    g_subprocess_communicate_async(process, in, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& outcome = *static_cast<Outcome*>(data);
            outcome.ran = g_subprocess_communicate_finish(
                G_SUBPROCESS(source), result, &outcome.out, nullptr, &outcome.error);
            outcome.done = true;
        },
        &outcome);
    while (!outcome.done)
        g_main_context_iteration(nullptr, TRUE);
    g_bytes_unref(in);
    const bool ran = outcome.ran;
    GBytes* out = outcome.out;
    error = outcome.error;
    std::optional<std::string> output;
    if (ran && g_subprocess_get_successful(process)) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(out, &size));
        output = std::string(data ? data : "", size);
    }
    if (error)
        g_error_free(error);
    if (out)
        g_bytes_unref(out);
    g_object_unref(process);
    return output;
}

std::string swayFocusedTitle()
{
    const auto tree = runProgram({"swaymsg", "-t", "get_tree", "--raw"});
    if (!tree)
        return "";
    return focusedName(nlohmann::json::parse(*tree, nullptr, false));
}

TextWindow::TextWindow(const std::string& title, const std::string& text)
    : title_(title)
{
    char pattern[] = "/tmp/parlevo-wayland-test.XXXXXX";
    dir_ = g_mkdtemp(pattern);
    const std::string log = dir_ + "/keys";
    const char* argv[] = {TEXT_WINDOW, "--title", title.c_str(), "--text", text.c_str(), "--log", log.c_str(), nullptr};
    GError* error = nullptr;
    process_ = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_NONE, &error);
    if (!process_) {
        ADD_FAILURE() << "cannot start the text window: " << error->message;
        g_error_free(error);
        return;
    }
    EXPECT_TRUE(eventually([&] { return swayFocusedTitle() == title_; })) << title_ << " never had the focus";
}

TextWindow::~TextWindow()
{
    if (process_) {
        g_subprocess_send_signal(process_, SIGTERM);
        g_subprocess_wait(process_, nullptr, nullptr);
        g_object_unref(process_);
    }
    runProgram({"rm", "-rf", dir_});
}

void TextWindow::focus() const
{
    runProgram({"swaymsg", "[title=\"^" + title_ + "$\"] focus"});
    EXPECT_TRUE(eventually([&] { return swayFocusedTitle() == title_; })) << title_ << " never had the focus";
}

std::vector<std::string> TextWindow::keyLog() const
{
    std::vector<std::string> lines;
    std::istringstream log(readFile(dir_ + "/keys"));
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

// --- PRIMARY of the test's own -----------------------------------------------------

struct ScriptedPrimary::State {
    std::vector<std::string> types;
    std::string bytes;
    Answer answer;
    DisplayPtr display;
    std::unique_ptr<Globals> globals;
    zwlr_data_control_manager_v1* manager = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    zwlr_data_control_source_v1* source = nullptr;
    std::vector<Fd> unanswered;
    std::atomic<bool> stop = false;

    ~State()
    {
        if (source)
            zwlr_data_control_source_v1_destroy(source);
        if (device)
            zwlr_data_control_device_v1_destroy(device);
        if (manager)
            zwlr_data_control_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (display)
            wl_display_roundtrip(display.get());
        globals.reset();
    }

    bool connect()
    {
        display = connectToCompositor();
        if (!display)
            return false;
        globals = std::make_unique<Globals>(display.get());
        manager = globals->bind<zwlr_data_control_manager_v1>(zwlr_data_control_manager_v1_interface, 2, 2);
        seat = globals->bind<wl_seat>(wl_seat_interface, 1);
        if (!manager || !seat)
            return false;
        device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
        return true;
    }
};

ScriptedPrimary::ScriptedPrimary(std::vector<std::string> types, std::string bytes, Answer answer)
    : state_(std::make_unique<State>(std::move(types), std::move(bytes), answer))
{
    static constexpr zwlr_data_control_source_v1_listener kListener{
        .send = [](void* data, zwlr_data_control_source_v1*, const char*, std::int32_t fd) {
            auto& state = *static_cast<State*>(data);
            Fd pipe(fd);
            if (state.answer == Answer::Never) {
                state.unanswered.push_back(std::move(pipe));
                return;
            }
            for (std::size_t done = 0; done < state.bytes.size();) {
                const auto wrote = write(pipe.get(), state.bytes.data() + done, state.bytes.size() - done);
                if (wrote <= 0)
                    break;
                done += static_cast<std::size_t>(wrote);
            }
        },
        .cancelled = [](void*, zwlr_data_control_source_v1*) {},
    };
    // A reader that stops early must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    auto& state = *state_;
    if (!state.connect()) {
        ADD_FAILURE() << "no wlr data control here";
        return;
    }
    state.source = zwlr_data_control_manager_v1_create_data_source(state.manager);
    zwlr_data_control_source_v1_add_listener(state.source, &kListener, &state);
    for (const auto& type : state.types)
        zwlr_data_control_source_v1_offer(state.source, type.c_str());
    zwlr_data_control_device_v1_set_primary_selection(state.device, state.source);
    wl_display_roundtrip(state.display.get());
    server_ = std::thread([&state] {
        wl_display* display = state.display.get();
        while (!state.stop) {
            while (wl_display_prepare_read(display) != 0)
                wl_display_dispatch_pending(display);
            wl_display_flush(display);
            pollfd ready{wl_display_get_fd(display), POLLIN, 0};
            if (poll(&ready, 1, 50) > 0) {
                wl_display_read_events(display);
                wl_display_dispatch_pending(display);
            } else {
                wl_display_cancel_read(display);
            }
        }
    });
}

ScriptedPrimary::~ScriptedPrimary()
{
    state_->stop = true;
    if (server_.joinable())
        server_.join();
}

void ScriptedPrimary::clear()
{
    State state{};
    ASSERT_TRUE(state.connect()) << "no wlr data control here";
    zwlr_data_control_device_v1_set_primary_selection(state.device, nullptr);
    wl_display_roundtrip(state.display.get());
}

// --- a second keyboard ------------------------------------------------------------

struct SeatKeyboard::State {
    DisplayPtr display;
    std::unique_ptr<Globals> globals;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    std::uint32_t shiftMask = 0;
};

namespace {
constexpr std::uint32_t kLeftShift = 42; // KEY_LEFTSHIFT
} // namespace

SeatKeyboard::SeatKeyboard()
    : state_(std::make_unique<State>())
{
    auto& state = *state_;
    state.display = connectToCompositor();
    if (!state.display) {
        ADD_FAILURE() << "no Wayland display";
        return;
    }
    state.globals = std::make_unique<Globals>(state.display.get());
    state.seat = state.globals->bind<wl_seat>(wl_seat_interface, 1);
    state.manager = state.globals->bind<zwp_virtual_keyboard_manager_v1>(zwp_virtual_keyboard_manager_v1_interface, 1);
    if (!state.seat || !state.manager) {
        ADD_FAILURE() << "no virtual keyboard here";
        return;
    }
    const auto keymap = defaultKeymap();
    const std::string text = keymapText(keymap.get());
    Fd file(memfd_create("seat-keymap", MFD_CLOEXEC));
    if (write(file.get(), text.c_str(), text.size() + 1) != static_cast<ssize_t>(text.size() + 1)) {
        ADD_FAILURE() << "cannot write the keymap";
        return;
    }
    state.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(state.manager, state.seat);
    zwp_virtual_keyboard_v1_keymap(state.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.get(),
        static_cast<std::uint32_t>(text.size() + 1));
    state.shiftMask = 1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
    wl_display_roundtrip(state.display.get());
}

void SeatKeyboard::holdShift(bool down)
{
    auto& state = *state_;
    if (!state.keyboard)
        return;
    zwp_virtual_keyboard_v1_key(state.keyboard, 0, kLeftShift,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    zwp_virtual_keyboard_v1_modifiers(state.keyboard, down ? state.shiftMask : 0, 0, 0, 0);
    wl_display_roundtrip(state.display.get());
}

SeatKeyboard::~SeatKeyboard()
{
    auto& state = *state_;
    if (state.keyboard)
        zwp_virtual_keyboard_v1_destroy(state.keyboard);
    if (state.manager)
        zwp_virtual_keyboard_manager_v1_destroy(state.manager);
    if (state.seat)
        wl_seat_destroy(state.seat);
    if (state.display)
        wl_display_roundtrip(state.display.get());
    state.globals.reset();
}

} // namespace parlevo::waylandtest
