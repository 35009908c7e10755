/*
 * Runs the install functions of the Web platform classes one after another, behind a single entry
 * point.
 */
#include "web/web_globals.h"

#include "web/cookie_classes.h"
#include "web/text_codec_classes.h"
#include "web/url_classes.h"
#include "web/web_classes.h"

namespace kiv::web {

void register_web_globals()
{
    // A function-local static is initialized once even when threads race here: the others wait
    // until every install has returned, and later calls skip them.
    static const bool registered = [] {
        install_event_target();
        install_event_subclasses();
        install_abort_classes();
        install_dom_exception();
        install_exception_codes();
        install_url_classes();
        install_url_pattern_class();
        install_text_codec_classes();
        install_blob_classes();
        install_array_buffer_sink();
        install_cookie_classes();
        install_global_dialogs();
        return true;
    }();
    (void)registered;
}

}  // namespace kiv::web
