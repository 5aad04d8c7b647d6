#include "linux/wayland/clipboard.hpp"

#include <chrono>
#include <csignal>
#include <unistd.h>

#include "linux/glib_tasks.hpp"
#include "linux/wayland/transfer.hpp"
#include "ports/selection_source.hpp"

namespace parlevo::wayland {
namespace {

// How long the clipboard's owner gets for its whole answer.
constexpr auto kReadBound = std::chrono::seconds(5);

const std::vector<std::string> kTextTypes{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

void writeAll(const Fd& fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const auto wrote = write(fd.get(), text.data() + done, text.size() - done);
        if (wrote <= 0)
            return; // the reader went away
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace

std::unique_ptr<DataControlClipboard> DataControlClipboard::open(ResidentConnection& connection)
{
    auto selections = watchSelections(connection.globals(), connection.seat(), nullptr);
    if (!selections)
        return nullptr;
    // A reader that goes away before the whole text is written must not end Parlevo.
    std::signal(SIGPIPE, SIG_IGN);
    wl_display_roundtrip(connection.display());
    return std::unique_ptr<DataControlClipboard>(new DataControlClipboard(connection, std::move(selections)));
}

DataControlClipboard::DataControlClipboard(ResidentConnection& connection, std::unique_ptr<SelectionDevice> selections)
    : connection_(connection)
    , selections_(std::move(selections))
{
}

void DataControlClipboard::readText(std::function<void(Result<std::string>)> done)
{
    const auto answer = [&done](Result<std::string> result) {
        linux_glib::runOnMainLoop([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    };
    // Our own text needs no trip through the compositor, whose word of our
    // ownership may still be on its way.
    if (selections_->ownsClipboard() && written_)
        return answer(std::string(*written_));
    const auto type = chooseTextType(selections_->types(Selection::clipboard));
    if (!selections_->offered(Selection::clipboard) || !type)
        return answer(fail("The clipboard holds no text"));
    auto pipe = makePipe();
    if (!pipe)
        return answer(fail("Cannot read the clipboard"));
    const auto deadline = std::chrono::steady_clock::now() + kReadBound;
    selections_->receive(Selection::clipboard, *type, std::move(pipe->write));
    wl_display_flush(connection_.display());
    // The owner may be Parlevo itself, answering from this very loop: wait elsewhere.
    linux_glib::spawnOnPool([source = std::make_shared<Fd>(std::move(pipe->read)), deadline,
                                done = std::move(done)]() mutable {
        auto read = readTransfer(*source, deadline, ports::kMaxSelectionBytes);
        Result<std::string> result = read ? Result<std::string>(std::move(*read))
                                          : fail(read.error() == ports::SelectionMiss::TooLarge
                                                  ? "The clipboard text is too large"
                                                  : "The clipboard's owner did not answer");
        linux_glib::runOnMainLoop([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    });
}

void DataControlClipboard::writeText(const std::string& text)
{
    auto shared = std::make_shared<const std::string>(text);
    written_ = shared;
    selections_->ownClipboard(kTextTypes, [shared](const std::string&, Fd fd) {
        // A slow reader must not hold up the loop.
        linux_glib::spawnOnPool([shared, fd = std::make_shared<Fd>(std::move(fd))] { writeAll(*fd, *shared); });
    });
    wl_display_flush(connection_.display());
}

} // namespace parlevo::wayland
