// Opening WebKitGTK and the libraries below it at run time.

#include "webview/webkit/host_library.h"

#include <dlfcn.h>

namespace kiv::wk::host {

// Fills the table of function pointers through which the host calls GLib, GTK, cairo and
// WebKitGTK. It returns true only if every slot was found; on false `error` says why and the table
// may be partly filled, so it must not be used. The library handle is not closed, as the pointers
// need the library to stay loaded.
bool load_library(Library& library, std::string& error)
{
    // WebKitGTK brings GTK, GDK, GLib, cairo and JavaScriptCore's GLib interface with it; lookups
    // through its handle reach their symbols too.
    void* handle = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and the result kept; it may
        // also return null, which std::string cannot take.
        const char* text = dlerror();
        error = text ? text : "libwebkit2gtk-4.1.so.0: cannot open";
        return false;
    }
    bool complete = true;
    // Looks up one symbol unless an earlier one was missing. The first failure is thus the one
    // reported: without g_setenv the error reads "missing symbol: g_setenv", and the slots after
    // it are left alone.
    auto take = [&](auto& slot, const char* name) {
        if (!complete)
            return;
        // The cast takes its type from the slot's own declaration. Nothing compares that type with
        // the real function, so a wrong signature in Library compiles and fails only when called.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
        if (!slot) {
            complete = false;
            error = "missing symbol: ";
            error += name;
        }
    };
    Library& l = library;
    // Every entry from here on is required: one absent function fails the whole load, even if a
    // single op uses it. A new slot in Library needs its line here, or it is never filled.
    take(l.main_loop_new, "g_main_loop_new");
    take(l.main_loop_run, "g_main_loop_run");
    take(l.main_loop_quit, "g_main_loop_quit");
    take(l.unix_fd_add, "g_unix_fd_add");
    take(l.source_remove, "g_source_remove");
    take(l.timeout_add, "g_timeout_add");
    take(l.object_new, "g_object_new");
    take(l.object_ref, "g_object_ref");
    take(l.object_unref, "g_object_unref");
    // g_signal_connect is only a macro over this function and has no symbol to look up. The same
    // holds for the disconnect helpers and the function below.
    take(l.signal_connect_data, "g_signal_connect_data");
    take(l.signal_handlers_disconnect_matched, "g_signal_handlers_disconnect_matched");
    take(l.error_free, "g_error_free");
    take(l.free, "g_free");
    take(l.uri_is_valid, "g_uri_is_valid");
    take(l.uri_parse, "g_uri_parse");
    take(l.uri_to_string_partial, "g_uri_to_string_partial");
    take(l.uri_get_fragment, "g_uri_get_fragment");
    take(l.uri_unref, "g_uri_unref");
    take(l.setenv, "g_setenv");

    // These GTK and GDK functions may be called only after init_check has succeeded; run_host sees
    // to that before it starts the main loop.
    take(l.init_check, "gtk_init_check");
    take(l.window_new, "gtk_window_new");
    take(l.window_set_decorated, "gtk_window_set_decorated");
    take(l.window_set_default_size, "gtk_window_set_default_size");
    take(l.window_resize, "gtk_window_resize");
    take(l.window_move, "gtk_window_move");
    take(l.window_present, "gtk_window_present");
    take(l.container_add, "gtk_container_add");
    take(l.widget_show_all, "gtk_widget_show_all");
    take(l.widget_destroy, "gtk_widget_destroy");
    take(l.widget_get_window, "gtk_widget_get_window");
    take(l.widget_grab_focus, "gtk_widget_grab_focus");
    take(l.main_do_event, "gtk_main_do_event");
    take(l.event_new, "gdk_event_new");
    take(l.event_free, "gdk_event_free");
    take(l.event_set_device, "gdk_event_set_device");
    take(l.display_get_default, "gdk_display_get_default");
    take(l.display_get_default_seat, "gdk_display_get_default_seat");
    take(l.seat_get_pointer, "gdk_seat_get_pointer");
    take(l.seat_get_keyboard, "gdk_seat_get_keyboard");
    take(l.keymap_get_for_display, "gdk_keymap_get_for_display");
    take(l.keymap_get_entries_for_keyval, "gdk_keymap_get_entries_for_keyval");
    take(l.unicode_to_keyval, "gdk_unicode_to_keyval");
    take(l.window_get_origin, "gdk_window_get_origin");

    take(l.surface_destroy, "cairo_surface_destroy");
    // Needed before the pixels of an image surface are read directly, so that pending drawing has
    // reached memory.
    take(l.surface_flush, "cairo_surface_flush");
    take(l.image_surface_get_data, "cairo_image_surface_get_data");
    take(l.image_surface_get_width, "cairo_image_surface_get_width");
    take(l.image_surface_get_height, "cairo_image_surface_get_height");
    // Rows lie this many bytes apart, which can be more than the width times the pixel size.
    take(l.image_surface_get_stride, "cairo_image_surface_get_stride");
    take(l.surface_get_type, "cairo_surface_get_type");

    take(l.value_is_string, "jsc_value_is_string");
    take(l.value_is_array, "jsc_value_is_array");
    // The text it returns is newly allocated and is released with `free` from this table.
    take(l.value_to_string, "jsc_value_to_string");
    // Slot names are shorter than the symbols here and in the WebKit group, so search by the
    // quoted name when tracing a call. This function and the next return a new reference, which
    // the caller gives back with object_unref.
    take(l.value_get_index, "jsc_value_object_get_property_at_index");
    take(l.value_get_property, "jsc_value_object_get_property");
    take(l.value_to_int32, "jsc_value_to_int32");

    // The type macros of the headers expand to direct calls of the get_type functions, which would
    // need linking against the library. Taking them as symbols lets create_view pass the types to
    // object_new.
    take(l.web_view_get_type, "webkit_web_view_get_type");
    take(l.web_context_new_with_manager, "webkit_web_context_new_with_website_data_manager");
    take(l.data_manager_new_ephemeral, "webkit_website_data_manager_new_ephemeral");
    take(l.data_manager_get_type, "webkit_website_data_manager_get_type");
    take(l.content_manager_new, "webkit_user_content_manager_new");
    take(l.register_message_handler, "webkit_user_content_manager_register_script_message_handler");
    take(l.add_script, "webkit_user_content_manager_add_script");
    take(l.user_script_new, "webkit_user_script_new");
    take(l.user_script_unref, "webkit_user_script_unref");
    take(l.javascript_result_value, "webkit_javascript_result_get_js_value");
    take(l.load_uri, "webkit_web_view_load_uri");
    take(l.get_uri, "webkit_web_view_get_uri");
    take(l.get_title, "webkit_web_view_get_title");
    take(l.stop_loading, "webkit_web_view_stop_loading");
    take(l.reload, "webkit_web_view_reload");
    take(l.can_go_back, "webkit_web_view_can_go_back");
    take(l.can_go_forward, "webkit_web_view_can_go_forward");
    take(l.go_back, "webkit_web_view_go_back");
    take(l.go_forward, "webkit_web_view_go_forward");
    // Script calls and snapshots come in pairs: the first function starts the work, and its
    // callback must call the matching finish function to get the result or the error.
    take(l.call_function, "webkit_web_view_call_async_javascript_function");
    take(l.call_function_finish, "webkit_web_view_call_async_javascript_function_finish");
    take(l.get_snapshot, "webkit_web_view_get_snapshot");
    take(l.get_snapshot_finish, "webkit_web_view_get_snapshot_finish");
    take(l.execute_editing_command, "webkit_web_view_execute_editing_command_with_argument");
    take(l.get_settings, "webkit_web_view_get_settings");
    take(l.set_enable_smooth_scrolling, "webkit_settings_set_enable_smooth_scrolling");
    // Still true only if no lookup failed.
    return complete;
}

}  // namespace kiv::wk::host
