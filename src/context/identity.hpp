#pragma once

#include <string_view>

namespace parlevo::context {

inline constexpr std::string_view kProductName = "Parlevo";
inline constexpr std::string_view kVersion = "1.0.2";
inline constexpr std::string_view kBundleIdentifier = "com.brinvale.parlevo";
inline constexpr std::string_view kPackageName = "parlevo";
inline constexpr std::string_view kPackageDescription =
    "AI-powered grammar correction and content enhancement with global shortcuts";
inline constexpr std::string_view kPackageAuthor = "The Parlevo developers";

} // namespace parlevo::context
