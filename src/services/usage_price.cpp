#include "services/usage_price.hpp"

#include <array>

namespace parlevo::services {
namespace {

struct PricedModel {
    std::string_view provider;
    std::string_view model;
    ModelPrice price;
};

// The same table as the view's ledger: both must name the same prices.
constexpr std::array kPriceTable = {
    PricedModel{"openai", "gpt-5-nano", {0.05, 0.4}},
    PricedModel{"openai", "gpt-4o", {2.5, 10}},
    PricedModel{"openai", "gpt-4o-mini", {0.15, 0.6}},
    PricedModel{"gemini", "gemini-2.0-flash-exp", {0, 0}},
    PricedModel{"gemini", "gemini-2.5-flash", {0.3, 2.5}},
    PricedModel{"gemini", "gemini-2.5-flash-preview-09-2025", {0.3, 2.5}},
    PricedModel{"gemini", "gemini-2.5-pro", {1.25, 10}},
    PricedModel{"gemini", "gemini-2.0-flash", {0.1, 0.4}},
};

} // namespace

std::optional<ModelPrice> tablePrice(std::string_view provider, std::string_view model)
{
    for (const PricedModel& entry : kPriceTable)
        if (entry.provider == provider && entry.model == model)
            return entry.price;
    return std::nullopt;
}

double costAt(ModelPrice price, double promptTokens, double completionTokens)
{
    // Divided first, as the view does, so both sides round alike.
    return (promptTokens / 1'000'000) * price.input + (completionTokens / 1'000'000) * price.output;
}

std::optional<double> tableCost(std::string_view provider, std::string_view model, double promptTokens,
                                double completionTokens)
{
    const auto price = tablePrice(provider, model);
    return price ? std::optional(costAt(*price, promptTokens, completionTokens)) : std::nullopt;
}

} // namespace parlevo::services
