/* The floor: a bare GTK 3 window holding one WebKitWebView that shows a tiny
 * in-memory page. It mirrors the host's window and web-view setup where that
 * shapes start-up cost, so the difference is what Parlevo adds on top.
 *
 *   floor [--accel never|always]   (default never, as the host uses)
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdlib.h>
#include <string.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset='utf-8'><title>floor</title>"
    "<style>body{margin:0;font-family:sans-serif}"
    "header{background:#1f64d3;color:#fff;padding:16px 24px;font-size:22px}"
    "p{padding:0 24px;color:#333}</style></head>"
    "<body><header>Floor</header><p>A bare web view with a tiny page.</p></body></html>";

static char* dataDirectory(const char* variable, const char* fallback)
{
    const char* base = getenv(variable);
    if (base && base[0] == '/')
        return g_build_filename(base, "parlevo-floor", NULL);
    return g_build_filename(g_get_home_dir(), fallback, "parlevo-floor", NULL);
}

int main(int argc, char** argv)
{
    WebKitHardwareAccelerationPolicy policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--accel") == 0 && i + 1 < argc) {
            const char* value = argv[++i];
            if (strcmp(value, "always") == 0)
                policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
            else if (strcmp(value, "never") != 0) {
                g_printerr("floor: --accel takes never or always\n");
                return 2;
            }
        }
    }
    gtk_init(&argc, &argv);

    /* Same profile layout, cache model and settings as the host. */
    char* dataDir = dataDirectory("XDG_DATA_HOME", ".local/share");
    char* cacheDir = dataDirectory("XDG_CACHE_HOME", ".cache");
    WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
        "base-data-directory", dataDir, "base-cache-directory", cacheDir, NULL);
    g_free(dataDir);
    g_free(cacheDir);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(dataManager);
    g_object_unref(dataManager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, policy);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", context, "user-content-manager", content, "settings", settings, NULL));
    g_object_unref(settings);
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Parlevo floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
