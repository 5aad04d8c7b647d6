#pragma once

#include <optional>
#include <string_view>

namespace parlevo::services {

// What a provider charges for a model, in US dollars per million tokens.
struct ModelPrice {
    double input;  // prompt tokens
    double output; // completion tokens
};

// The price of a provider's model from the price table; nothing for a pair the table lacks.
std::optional<ModelPrice> tablePrice(std::string_view provider, std::string_view model);

// The cost in US dollars of a request billed these tokens at `price`.
double costAt(ModelPrice price, double promptTokens, double completionTokens);

// The cost of a request from the price table; nothing when the model has no price there.
std::optional<double> tableCost(std::string_view provider, std::string_view model, double promptTokens,
                                double completionTokens);

} // namespace parlevo::services
