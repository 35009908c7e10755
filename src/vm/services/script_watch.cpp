#include "vm/services/script_watch.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <JavaScriptCore/Debugger.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/SourceProvider.h>

namespace kiv::script_watch {

namespace {

// A debugger that only listens: nothing sets breakpoints on it, so it never pauses.
class QuietDebugger final : public JSC::Debugger {
public:
    explicit QuietDebugger(JSC::VM& vm) : JSC::Debugger(vm) {}
};

// Collects what the engine reports while it is attached.
class ProviderCollector final : public JSC::Debugger::Observer {
public:
    void didParseSource(JSC::SourceID, const JSC::Debugger::Script& script) final
    {
        if (script.sourceProvider)
            providers.append(script.sourceProvider);
    }
    Vector<RefPtr<JSC::SourceProvider>> providers;
};

struct Entry;

// The one observer of a global object's debugger, whichever debugger that is.
class EntryObserver final : public JSC::Debugger::Observer {
public:
    explicit EntryObserver(Entry& entry) : m_entry(entry) {}
    void didParseSource(JSC::SourceID, const JSC::Debugger::Script& script) final;

private:
    Entry& m_entry;
};

struct Entry {
    explicit Entry(JSC::JSGlobalObject& global_object) : global(global_object), observer(*this) {}

    JSC::JSGlobalObject& global;
    std::vector<Watcher*> watchers;
    EntryObserver observer;
    // The debugger `observer` is added to: the quiet one or the inspector's; null when none.
    JSC::Debugger* debugger = nullptr;
    std::unique_ptr<QuietDebugger> quiet;
    // Scripts parsed while watchers were being told: told in turn, after the one at hand.
    std::vector<RefPtr<JSC::SourceProvider>> pending;
    bool telling = false;
    bool listening = false;
    // Set while a debugger that attaches lists the scripts alive, which the watchers were told.
    bool attaching = false;
};

// The engine runs one global object on one thread at a time; workers have their own.
thread_local std::vector<std::unique_ptr<Entry>> entries;

Entry* entry_of(JSC::JSGlobalObject& global)
{
    for (auto& entry : entries) {
        if (&entry->global == &global)
            return entry.get();
    }
    return nullptr;
}

void tell(Entry& entry, RefPtr<JSC::SourceProvider>&& provider)
{
    entry.pending.push_back(WTFMove(provider));
    if (entry.telling)
        return;
    entry.telling = true;
    while (!entry.pending.empty()) {
        RefPtr<JSC::SourceProvider> next = WTFMove(entry.pending.front());
        entry.pending.erase(entry.pending.begin());
        // A watcher may leave while told: the list is read again each time.
        for (size_t index = 0; index < entry.watchers.size(); ++index)
            entry.watchers[index]->script_parsed(*next);
    }
    entry.telling = false;
}

void EntryObserver::didParseSource(JSC::SourceID, const JSC::Debugger::Script& script)
{
    if (m_entry.attaching)
        return;
    if (script.sourceProvider && script.sourceProvider->sourceType() != JSC::SourceProviderSourceType::WebAssembly)
        tell(m_entry, RefPtr { script.sourceProvider });
}

// The scripts with live functions in `global`, by ascending id. The engine lists them only to a
// debugger that attaches, so a collector attaches for the moment, in place of the global's own
// debugger, which gets it back untouched (its breakpoints stay: the collector leaves as if the
// global went away, which clears nothing).
Vector<RefPtr<JSC::SourceProvider>> alive_scripts(JSC::JSGlobalObject& global)
{
    JSC::VM& vm = global.vm();
    JSC::Debugger* current = global.debugger();
    global.setDebugger(nullptr);
    ProviderCollector collector;
    {
        QuietDebugger lister(vm);
        lister.addObserver(collector);
        lister.attach(&global);
        lister.detach(&global, JSC::Debugger::GlobalObjectIsDestructing);
        lister.removeObserver(collector, true);
    }
    global.setDebugger(current);
    Vector<RefPtr<JSC::SourceProvider>> scripts;
    for (auto& provider : collector.providers) {
        if (provider->sourceType() != JSC::SourceProviderSourceType::WebAssembly)
            scripts.append(provider);
    }
    std::sort(scripts.begin(), scripts.end(), [](const auto& a, const auto& b) { return a->asID() < b->asID(); });
    return scripts;
}

void listen(Entry& entry)
{
    if (entry.listening)
        return;
    entry.listening = true;
    if (JSC::Debugger* present = entry.global.debugger()) {
        entry.debugger = present;
    } else {
        entry.quiet = std::make_unique<QuietDebugger>(entry.global.vm());
        entry.quiet->attach(&entry.global);
        entry.debugger = entry.quiet.get();
    }
    entry.debugger->addObserver(entry.observer);
}

void stop_listening(Entry& entry)
{
    entry.listening = false;
    if (entry.debugger)
        entry.debugger->removeObserver(entry.observer, false);
    if (entry.quiet) {
        entry.quiet->detach(&entry.global, JSC::Debugger::TerminatingDebuggingSession);
        entry.quiet.reset();
    }
    entry.debugger = nullptr;
}

}  // namespace

void add_watcher(JSC::JSGlobalObject& global, Watcher& watcher)
{
    Entry* entry = entry_of(global);
    if (!entry) {
        entries.push_back(std::make_unique<Entry>(global));
        entry = entries.back().get();
    }
    // Listening starts first, so a script compiled by a watcher while it hears the old ones is
    // not missed.
    listen(*entry);
    Vector<RefPtr<JSC::SourceProvider>> scripts = alive_scripts(global);
    entry->watchers.push_back(&watcher);
    for (auto& provider : scripts) {
        if (std::find(entry->watchers.begin(), entry->watchers.end(), &watcher) == entry->watchers.end())
            break;
        watcher.script_parsed(*provider);
    }
}

void remove_watcher(JSC::JSGlobalObject& global, Watcher& watcher)
{
    Entry* entry = entry_of(global);
    if (!entry)
        return;
    auto found = std::find(entry->watchers.begin(), entry->watchers.end(), &watcher);
    if (found == entry->watchers.end())
        return;
    entry->watchers.erase(found);
    // The last watcher leaving while the engine reports a script to it: the debugger stays until
    // the next add or remove, since it is inside its report.
    if (!entry->watchers.empty() || entry->telling)
        return;
    stop_listening(*entry);
    entries.erase(std::find_if(entries.begin(), entries.end(), [&](const auto& held) { return held.get() == entry; }));
}

void debugger_attaching(JSC::JSGlobalObject& global, JSC::Debugger& debugger)
{
    Entry* entry = entry_of(global);
    if (!entry || !entry->quiet)
        return;
    entry->quiet->removeObserver(entry->observer, false);
    entry->quiet->detach(&global, JSC::Debugger::TerminatingDebuggingSession);
    entry->quiet.reset();
    entry->debugger = &debugger;
    entry->attaching = true;
    debugger.addObserver(entry->observer);
}

void debugger_attached(JSC::JSGlobalObject& global)
{
    if (Entry* entry = entry_of(global))
        entry->attaching = false;
}

bool is_quiet_debugger(JSC::JSGlobalObject& global, JSC::Debugger& debugger)
{
    Entry* entry = entry_of(global);
    return entry && entry->quiet.get() == &debugger;
}

void debugger_destroyed(JSC::Debugger& debugger)
{
    for (auto& entry : entries) {
        if (entry->debugger == &debugger)
            entry->debugger = nullptr;
    }
}

}  // namespace kiv::script_watch
