#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "context/assets.hpp"
#include "context/context.hpp"

namespace fs = std::filesystem;
using namespace parlevo::context;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

TEST(ViewAssets, EveryBuiltFileRoundTripsThroughBrotli)
{
    const fs::path root = PARLEVO_VIEW_DIR;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const std::string path = "/" + fs::relative(entry.path(), root).generic_string();
        const Asset& asset = assetForRequest(viewAssets(), path);
        ASSERT_EQ(asset.path, path);
        const auto bytes = decompress(asset);
        ASSERT_TRUE(bytes.has_value()) << path;
        EXPECT_EQ(*bytes, readFile(entry.path())) << path;
        EXPECT_LT(asset.compressed.size(), asset.originalSize) << path;
    }
    EXPECT_EQ(files, viewAssets().size());
}

TEST(ViewAssets, EachPageNamesOnlyAssetsThatAreCompiledIn)
{
    const std::regex reference(R"re((?:src|href)="(/assets/[^"]+)")re");
    for (const char* pagePath : {"/index.html", "/floating.html"}) {
        const auto page = decompress(assetForRequest(viewAssets(), pagePath));
        ASSERT_TRUE(page) << pagePath;
        int scripts = 0;
        int stylesheets = 0;
        for (auto it = std::sregex_iterator(page->begin(), page->end(), reference); it != std::sregex_iterator(); ++it) {
            const std::string path = (*it)[1];
            const bool present = std::ranges::any_of(viewAssets(), [&](const auto& asset) { return asset.path == path; });
            EXPECT_TRUE(present) << pagePath << " names " << path;
            scripts += path.ends_with(".js");
            stylesheets += path.ends_with(".css");
        }
        EXPECT_GT(scripts, 0) << pagePath;
        EXPECT_GT(stylesheets, 0) << pagePath;
        // The main page carries its first frame, drawn at build time, inside it.
        EXPECT_NE(page->find("<div id=\"root\">"), std::string::npos) << pagePath;
    }
}

TEST(ViewAssets, RequestsResolveToTheRightFileAndType)
{
    struct Case {
        const char* request;
        const char* path;
        const char* mime;
    };
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/no/such/file.js", "/index.html", "text/html"},
        {"/favicon.png", "/favicon.png", "image/png"},
        {"/favicon.png?v=2#top", "/favicon.png", "image/png"},
        {"", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        const Asset& asset = assetForRequest(viewAssets(), c.request);
        EXPECT_EQ(asset.path, c.path) << c.request;
        EXPECT_EQ(asset.mimeType, c.mime) << c.request;
    }
    for (const auto& asset : viewAssets()) {
        if (std::string_view(asset.path).ends_with(".js")) {
            EXPECT_EQ(asset.mimeType, "text/javascript");
        }
        if (std::string_view(asset.path).ends_with(".css")) {
            EXPECT_EQ(asset.mimeType, "text/css");
        }
    }
}

TEST(ViewAssets, LogoIsA494By497PngWithAlpha)
{
    const auto logo = decompress(assetForRequest(viewAssets(), "/favicon.png"));
    ASSERT_TRUE(logo);
    ASSERT_GT(logo->size(), 26u);
    const auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t((*logo)[at])) << 24) | (uint32_t(uint8_t((*logo)[at + 1])) << 16)
            | (uint32_t(uint8_t((*logo)[at + 2])) << 8) | uint32_t(uint8_t((*logo)[at + 3]));
    };
    EXPECT_EQ(logo->substr(1, 3), "PNG");
    EXPECT_EQ(be32(16), 494u);
    EXPECT_EQ(be32(20), 497u);
    EXPECT_EQ((*logo)[25], 6) << "colour type RGBA";
}

TEST(ViewAssets, DamagedDataIsReportedNotReturned)
{
    const Asset& page = assetForRequest(viewAssets(), "/index.html");
    std::vector<unsigned char> damaged(page.compressed.begin(), page.compressed.end());
    damaged.resize(damaged.size() / 2);
    const Asset broken{page.path, page.mimeType, page.originalSize, damaged};
    EXPECT_FALSE(decompress(broken).has_value());
}

TEST(ApplicationContext, HoldsTheMainWindowAndItsIcon)
{
    const auto context = produceContext();
    EXPECT_EQ(context.mainWindow.label, "main");
    EXPECT_EQ(context.mainWindow.title, "Parlevo");
    EXPECT_EQ(context.mainWindow.page, "/index.html");
    EXPECT_EQ(context.mainWindow.width, 1200);
    EXPECT_EQ(context.mainWindow.height, 800);
    EXPECT_EQ(context.mainWindow.minWidth, 800);
    EXPECT_EQ(context.mainWindow.minHeight, 600);
    EXPECT_FALSE(context.mainWindow.center);
    EXPECT_TRUE(context.mainWindow.visible && context.mainWindow.focus && context.mainWindow.resizable
        && context.mainWindow.decorations);
    EXPECT_FALSE(context.mainWindow.alwaysOnTop || context.mainWindow.skipTaskbar);
    EXPECT_EQ(context.defaultIconRgba.size(), 4096u);
}
