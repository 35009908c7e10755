#pragma once
// The runtime's own inspector domains: LifecycleReporter (the module graph, keeping the process
// from exiting), TestReporter, KivFrontendDevServer and HTTPServer (its servers' listen, routes and close
// events). Registered once per process, by the first front end. Engine-facing.

#include <wtf/JSONValues.h>
#include <wtf/text/WTFString.h>

namespace JSC {
class JSGlobalObject;
class JSObject;
}

namespace kiv::inspector {

class InspectorController;

void register_runtime_domains(InspectorController& controller);

// What the test runner tells an enabled TestReporter.
struct FoundTest {
    int id = 0;
    WTF::String script_id;  // a script without a name; empty: not sent
    WTF::String url;  // empty: not sent
    int line = 0;
    WTF::String name;  // null: "(unnamed)"
    bool is_describe = false;
    int parent_id = 0;  // sent when positive
};
bool test_reporter_enabled();
// Called on each enable of TestReporter, so that the runner reports the tests it knows.
void set_test_reporter_enable_handler(JSC::JSGlobalObject* global, JSC::JSObject* handler);
void report_test_found(const FoundTest& test);
void report_test_started(int id);
// `status`: 0 pass, 1 fail, 2 timeout, 3 skip, 4 todo, 5 skipped because of a label.
void report_test_ended(int id, unsigned status, double elapsed_ms);

// What the development server tells an enabled KivFrontendDevServer: one event with its params.
bool dev_server_reporting_enabled();
void report_dev_server_event(const char* event, Ref<JSON::Object>&& params);

}  // namespace kiv::inspector
