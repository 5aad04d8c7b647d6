#include "linux/wayland/selection_device.hpp"

#include <map>

#include "ext-data-control-v1-client-protocol.h"
#include "linux/guard.hpp"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace parlevo::wayland {
namespace {

// The two protocols have the same shape; these name each one's calls.
struct ExtDataControl {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Offer = ext_data_control_offer_v1;
    using Source = ext_data_control_source_v1;
    using SourceListener = ext_data_control_source_v1_listener;
    using DeviceListener = ext_data_control_device_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    static constexpr const wl_interface& kManager = ext_data_control_manager_v1_interface;
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::uint32_t kMinVersion = 1;
    static constexpr auto getDevice = ext_data_control_manager_v1_get_data_device;
    static constexpr auto destroyManager = ext_data_control_manager_v1_destroy;
    static constexpr auto destroyDevice = ext_data_control_device_v1_destroy;
    static constexpr auto destroyOffer = ext_data_control_offer_v1_destroy;
    static constexpr auto listenDevice = ext_data_control_device_v1_add_listener;
    static constexpr auto listenOffer = ext_data_control_offer_v1_add_listener;
    static constexpr auto receive = ext_data_control_offer_v1_receive;
    static constexpr auto createSource = ext_data_control_manager_v1_create_data_source;
    static constexpr auto destroySource = ext_data_control_source_v1_destroy;
    static constexpr auto listenSource = ext_data_control_source_v1_add_listener;
    static constexpr auto offerType = ext_data_control_source_v1_offer;
    static constexpr auto setSelection = ext_data_control_device_v1_set_selection;
};

struct WlrDataControl {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Offer = zwlr_data_control_offer_v1;
    using Source = zwlr_data_control_source_v1;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    static constexpr const wl_interface& kManager = zwlr_data_control_manager_v1_interface;
    static constexpr std::uint32_t kVersion = 2;
    static constexpr std::uint32_t kMinVersion = 2;
    static constexpr auto getDevice = zwlr_data_control_manager_v1_get_data_device;
    static constexpr auto destroyManager = zwlr_data_control_manager_v1_destroy;
    static constexpr auto destroyDevice = zwlr_data_control_device_v1_destroy;
    static constexpr auto destroyOffer = zwlr_data_control_offer_v1_destroy;
    static constexpr auto listenDevice = zwlr_data_control_device_v1_add_listener;
    static constexpr auto listenOffer = zwlr_data_control_offer_v1_add_listener;
    static constexpr auto receive = zwlr_data_control_offer_v1_receive;
    static constexpr auto createSource = zwlr_data_control_manager_v1_create_data_source;
    static constexpr auto destroySource = zwlr_data_control_source_v1_destroy;
    static constexpr auto listenSource = zwlr_data_control_source_v1_add_listener;
    static constexpr auto offerType = zwlr_data_control_source_v1_offer;
    static constexpr auto setSelection = zwlr_data_control_device_v1_set_selection;
};

template <typename P>
class DataControlDevice final : public SelectionDevice {
public:
    DataControlDevice(typename P::Manager* manager, wl_seat* seat, std::function<void()> changed)
        : manager_(manager, P::destroyManager)
        , device_(P::getDevice(manager, seat), P::destroyDevice)
        , changed_(std::move(changed))
    {
        P::listenDevice(device_.get(), &kDeviceListener, this);
    }

    bool offered(Selection which) const override { return offerOf(which) != nullptr; }

    const std::vector<std::string>& types(Selection which) const override
    {
        static const std::vector<std::string> kNone;
        const auto found = offers_.find(offerOf(which));
        return found == offers_.end() ? kNone : found->second.types;
    }

    void receive(Selection which, const std::string& type, Fd fd) override
    {
        if (auto* offer = offerOf(which))
            P::receive(offer, type.c_str(), fd.get());
        // The request carries a duplicate: ours closes as `fd` goes.
    }

    void ownClipboard(
        const std::vector<std::string>& types, std::function<void(const std::string& type, Fd fd)> send) override
    {
        source_.reset(P::createSource(manager_.get()));
        send_ = std::move(send);
        P::listenSource(source_.get(), &kSourceListener, this);
        for (const auto& type : types)
            P::offerType(source_.get(), type.c_str());
        P::setSelection(device_.get(), source_.get());
    }

    bool ownsClipboard() const override { return source_ != nullptr; }

    std::uint64_t clipboardChanges() const override { return clipboardChanges_; }

private:
    using Offer = typename P::Offer;
    struct OfferState {
        Proxy<Offer> proxy{nullptr, P::destroyOffer};
        std::vector<std::string> types;
    };

    typename P::Offer* offerOf(Selection which) const
    {
        return which == Selection::primary ? primary_ : clipboard_;
    }

    static DataControlDevice& self(void* data) { return *static_cast<DataControlDevice*>(data); }

    // Every offer is introduced before it becomes a selection; offers that are
    // neither the clipboard nor PRIMARY any more are dropped.
    void introduce(Offer* offer)
    {
        auto& state = offers_[offer];
        state.proxy.reset(offer);
        P::listenOffer(offer, &kOfferListener, &state.types);
    }

    void forgetUnless(Offer* previous)
    {
        if (previous && previous != primary_ && previous != clipboard_)
            offers_.erase(previous);
    }

    static constexpr typename P::OfferListener kOfferListener{
        .offer = [](void* data, Offer*, const char* type) {
            linux_glib::guarded("a selection type", [&] { static_cast<std::vector<std::string>*>(data)->push_back(type); });
        },
    };

    static constexpr typename P::SourceListener kSourceListener{
        .send = [](void* data, typename P::Source*, const char* type, std::int32_t fd) {
            Fd owned(fd);
            linux_glib::guarded("a clipboard request", [&] {
                auto& device = self(data);
                if (device.send_)
                    device.send_(type, std::move(owned));
            });
        },
        .cancelled = [](void* data, typename P::Source*) {
            linux_glib::guarded("the clipboard's new owner", [&] {
                auto& device = self(data);
                device.source_.reset();
                device.send_ = nullptr;
            });
        },
    };

    static constexpr typename P::DeviceListener kDeviceListener{
        .data_offer = [](void* data, typename P::Device*, Offer* offer) {
            linux_glib::guarded("a selection offer", [&] { self(data).introduce(offer); });
        },
        .selection = [](void* data, typename P::Device*, Offer* offer) {
            linux_glib::guarded("a clipboard change", [&] {
                auto& watch = self(data);
                std::swap(watch.clipboard_, offer);
                watch.forgetUnless(offer);
                ++watch.clipboardChanges_;
            });
        },
        .finished = [](void* data, typename P::Device*) {
            linux_glib::guarded("the end of data control", [&] {
                auto& watch = self(data);
                watch.primary_ = nullptr;
                watch.clipboard_ = nullptr;
                watch.offers_.clear();
            });
        },
        .primary_selection = [](void* data, typename P::Device*, Offer* offer) {
            linux_glib::guarded("a PRIMARY change", [&] {
                auto& watch = self(data);
                std::swap(watch.primary_, offer);
                watch.forgetUnless(offer);
                if (watch.changed_)
                    watch.changed_();
            });
        },
    };

    Proxy<typename P::Manager> manager_;
    std::map<Offer*, OfferState> offers_; // destroyed after the device, before the manager
    Proxy<typename P::Device> device_;
    Proxy<typename P::Source> source_{nullptr, P::destroySource}; // while we own the clipboard
    std::function<void(const std::string&, Fd)> send_;
    std::function<void()> changed_;
    Offer* primary_ = nullptr;
    Offer* clipboard_ = nullptr;
    std::uint64_t clipboardChanges_ = 0;
};

template <typename P>
std::unique_ptr<SelectionDevice> watchWith(const Globals& globals, wl_seat* seat, std::function<void()>& changed)
{
    auto* manager = globals.bind<typename P::Manager>(P::kManager, P::kVersion, P::kMinVersion);
    if (!manager)
        return nullptr;
    return std::make_unique<DataControlDevice<P>>(manager, seat, std::move(changed));
}

} // namespace

bool offersPrimaryControl(const Globals& globals)
{
    return globals.offers(ExtDataControl::kManager.name, ExtDataControl::kMinVersion)
        || globals.offers(WlrDataControl::kManager.name, WlrDataControl::kMinVersion);
}

std::unique_ptr<SelectionDevice> watchSelections(
    const Globals& globals, wl_seat* seat, std::function<void()> changed)
{
    if (!seat)
        return nullptr;
    if (auto ext = watchWith<ExtDataControl>(globals, seat, changed))
        return ext;
    return watchWith<WlrDataControl>(globals, seat, changed);
}

} // namespace parlevo::wayland
