/*
 * Holds a table of function pointers into the GTK, WebKitGTK, JavaScriptCore, GLib and cairo
 * libraries, together with the function that fills it. Each decltype takes its pointer type from
 * the library's own prototype without referring to the symbol at link time, so a call with wrong
 * arguments still fails to compile. The entries start out null, so load_library has to succeed
 * before the first call through one of them. After that the table serves as a plain set of C
 * functions, and the ownership rules of each library apply unchanged.
 */
#pragma once
// WebKitGTK, GTK, GDK, GLib and cairo as the WebKit host calls them: opened at run time with
// dlopen, so the executable links none of them and a machine without WebKitGTK only loses the
// WebKit back end. The headers give the types; every call goes through this table.

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <string>

namespace kiv::wk::host {

// A function the host newly needs gets an entry here with its prototype's type, and load_library
// has to resolve it as well, or the entry stays null and the first call through it crashes.
struct Library {
    // GLib and GObject.
    decltype(&g_main_loop_new) main_loop_new = nullptr;
    decltype(&g_main_loop_run) main_loop_run = nullptr;
    decltype(&g_main_loop_quit) main_loop_quit = nullptr;
    decltype(&g_unix_fd_add) unix_fd_add = nullptr;
    // Takes the id that timeout_add or unix_fd_add returned. The id is spent once the callback has
    // returned G_SOURCE_REMOVE.
    decltype(&g_source_remove) source_remove = nullptr;
    decltype(&g_timeout_add) timeout_add = nullptr;
    decltype(&g_object_new) object_new = nullptr;
    decltype(&g_object_ref) object_ref = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    // The usual g_signal_connect is a macro over this function, so this is the symbol that can be
    // looked up.
    decltype(&g_signal_connect_data) signal_connect_data = nullptr;
    decltype(&g_signal_handlers_disconnect_matched) signal_handlers_disconnect_matched = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    // Accepts null, so callers can pass on a text or array that was never allocated.
    decltype(&g_free) free = nullptr;
    decltype(&g_uri_is_valid) uri_is_valid = nullptr;
    decltype(&g_uri_parse) uri_parse = nullptr;
    // Returns a new string that the caller releases with free.
    decltype(&g_uri_to_string_partial) uri_to_string_partial = nullptr;
    decltype(&g_uri_get_fragment) uri_get_fragment = nullptr;
    decltype(&g_uri_unref) uri_unref = nullptr;
    decltype(&g_setenv) setenv = nullptr;

    // GTK and GDK.
    decltype(&gtk_init_check) init_check = nullptr;
    decltype(&gtk_window_new) window_new = nullptr;
    decltype(&gtk_window_set_decorated) window_set_decorated = nullptr;
    decltype(&gtk_window_set_default_size) window_set_default_size = nullptr;
    decltype(&gtk_window_resize) window_resize = nullptr;
    decltype(&gtk_window_move) window_move = nullptr;
    decltype(&gtk_window_present) window_present = nullptr;
    decltype(&gtk_container_add) container_add = nullptr;
    decltype(&gtk_widget_show_all) widget_show_all = nullptr;
    decltype(&gtk_widget_destroy) widget_destroy = nullptr;
    decltype(&gtk_widget_get_window) widget_get_window = nullptr;
    decltype(&gtk_widget_grab_focus) widget_grab_focus = nullptr;
    decltype(&gtk_main_do_event) main_do_event = nullptr;
    decltype(&gdk_event_new) event_new = nullptr;
    decltype(&gdk_event_free) event_free = nullptr;
    decltype(&gdk_event_set_device) event_set_device = nullptr;
    decltype(&gdk_display_get_default) display_get_default = nullptr;
    decltype(&gdk_display_get_default_seat) display_get_default_seat = nullptr;
    decltype(&gdk_seat_get_pointer) seat_get_pointer = nullptr;
    decltype(&gdk_seat_get_keyboard) seat_get_keyboard = nullptr;
    decltype(&gdk_keymap_get_for_display) keymap_get_for_display = nullptr;
    // Allocates the array of keys it returns; the caller releases it with free.
    decltype(&gdk_keymap_get_entries_for_keyval) keymap_get_entries_for_keyval = nullptr;
    decltype(&gdk_unicode_to_keyval) unicode_to_keyval = nullptr;
    decltype(&gdk_window_get_origin) window_get_origin = nullptr;

    // cairo.
    decltype(&cairo_surface_destroy) surface_destroy = nullptr;
    decltype(&cairo_surface_flush) surface_flush = nullptr;
    decltype(&cairo_image_surface_get_data) image_surface_get_data = nullptr;
    decltype(&cairo_image_surface_get_width) image_surface_get_width = nullptr;
    decltype(&cairo_image_surface_get_height) image_surface_get_height = nullptr;
    // Bytes from one row to the next, which can be more than four times the width.
    decltype(&cairo_image_surface_get_stride) image_surface_get_stride = nullptr;
    decltype(&cairo_surface_get_type) surface_get_type = nullptr;

    // JavaScriptCore's GLib interface (values of evaluations and script messages).
    decltype(&jsc_value_is_string) value_is_string = nullptr;
    decltype(&jsc_value_is_array) value_is_array = nullptr;
    decltype(&jsc_value_to_string) value_to_string = nullptr;
    // Returns a new reference, as value_get_property does, so each result needs an object_unref.
    decltype(&jsc_value_object_get_property_at_index) value_get_index = nullptr;
    decltype(&jsc_value_object_get_property) value_get_property = nullptr;
    decltype(&jsc_value_to_int32) value_to_int32 = nullptr;

    // WebKit.
    decltype(&webkit_web_view_get_type) web_view_get_type = nullptr;
    decltype(&webkit_web_context_new_with_website_data_manager) web_context_new_with_manager = nullptr;
    decltype(&webkit_website_data_manager_new_ephemeral) data_manager_new_ephemeral = nullptr;
    // Gives the GType that object_new needs to build an object with construction properties.
    decltype(&webkit_website_data_manager_get_type) data_manager_get_type = nullptr;
    decltype(&webkit_user_content_manager_new) content_manager_new = nullptr;
    decltype(&webkit_user_content_manager_register_script_message_handler) register_message_handler = nullptr;
    decltype(&webkit_user_content_manager_add_script) add_script = nullptr;
    decltype(&webkit_user_script_new) user_script_new = nullptr;
    // A user script is a reference-counted record and not a GObject, so object_unref does not fit
    // it.
    decltype(&webkit_user_script_unref) user_script_unref = nullptr;
    // The value belongs to the result it was taken from; keeping it longer takes an object_ref.
    decltype(&webkit_javascript_result_get_js_value) javascript_result_value = nullptr;
    decltype(&webkit_web_view_load_uri) load_uri = nullptr;
    decltype(&webkit_web_view_get_uri) get_uri = nullptr;
    decltype(&webkit_web_view_get_title) get_title = nullptr;
    decltype(&webkit_web_view_stop_loading) stop_loading = nullptr;
    decltype(&webkit_web_view_reload) reload = nullptr;
    decltype(&webkit_web_view_can_go_back) can_go_back = nullptr;
    decltype(&webkit_web_view_can_go_forward) can_go_forward = nullptr;
    decltype(&webkit_web_view_go_back) go_back = nullptr;
    decltype(&webkit_web_view_go_forward) go_forward = nullptr;
    decltype(&webkit_web_view_call_async_javascript_function) call_function = nullptr;
    // Has to be called from the callback of call_function. It gives either a value the caller must
    // unref or an error the caller must free.
    decltype(&webkit_web_view_call_async_javascript_function_finish) call_function_finish = nullptr;
    decltype(&webkit_web_view_get_snapshot) get_snapshot = nullptr;
    // The surface it returns belongs to the caller, who ends it with surface_destroy.
    decltype(&webkit_web_view_get_snapshot_finish) get_snapshot_finish = nullptr;
    decltype(&webkit_web_view_execute_editing_command_with_argument) execute_editing_command = nullptr;
    decltype(&webkit_web_view_get_settings) get_settings = nullptr;
    decltype(&webkit_settings_set_enable_smooth_scrolling) set_enable_smooth_scrolling = nullptr;
};

// Opens the libraries and fills the table once; false with `error` set ("missing symbol: ...", or
// the loader's text) when one of them is missing.
bool load_library(Library& library, std::string& error);

}  // namespace kiv::wk::host
