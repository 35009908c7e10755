/*
 * Feeds a Progress display through one child node. A report writes the name into the spare buffer,
 * points the node at it under the display's lock, and passes the numbers on to counts, which
 * stores them as atomics without that lock and activates the node. Pausing and ending erase the
 * line, the first for a while and the second for good.
 */
#include "install/install_progress.h"

#include <cstring>

namespace kiv::install {

namespace {

std::string_view icon_prefix(InstallProgress::Icon icon)
{
    switch (icon) {
    case InstallProgress::Icon::lookup:
        return "  \xF0\x9F\x94\x8D ";
    case InstallProgress::Icon::delivery:
        return "  \xF0\x9F\x9A\x9A ";
    case InstallProgress::Icon::scripts:
        return "  \xE2\x9A\x99\xEF\xB8\x8F  ";
    case InstallProgress::Icon::lock:
        return "  \xF0\x9F\x94\x92 ";
    case InstallProgress::Icon::none:
        break;
    }
    return {};
}

} // namespace

InstallProgress::InstallProgress(bool enabled) : m_enabled(enabled)
{
    // A disabled object never starts the display, so methods that touch m_progress must check
    // m_enabled first.
    if (!m_enabled)
        return;
    ProgressNode& root = m_progress.start({}, 0);
    m_node.context = &m_progress;
    m_node.parent = &root;
    m_node.activate();
}

std::string_view InstallProgress::line_name(Icon icon, std::string_view name, char* buffer, size_t capacity)
{
    const std::string_view prefix = icon_prefix(icon);
    // Both copies are cut to the space left and no terminator is written. A 7-byte prefix in a
    // 768-byte buffer leaves 761 bytes for the name.
    size_t length = std::min(prefix.size(), capacity);
    std::memcpy(buffer, prefix.data(), length);
    const size_t rest = std::min(name.size(), capacity - length);
    std::memcpy(buffer + length, name.data(), rest);
    return std::string_view(buffer, length + rest);
}

void InstallProgress::report(Icon icon, std::string_view name, size_t completed, size_t total)
{
    if (!m_enabled || m_ended || m_paused.load(std::memory_order_relaxed))
        return;
    m_progress.update_lock.lock();
    // Flips between 0 and 1, giving the buffer the node's name does not point into.
    const unsigned next = m_current ^ 1;
    m_node.name = line_name(icon, name, m_names[next], name_capacity);
    m_current = next;
    // Must come before the call to counts, which returns at once while this is false.
    m_named.store(true, std::memory_order_relaxed);
    m_progress.update_lock.unlock();
    counts(completed, total);
}

void InstallProgress::counts(size_t completed, size_t total)
{
    // Counts alone, before anything gave the line a name, would show a bare bracket.
    if (!m_enabled || m_ended || m_paused.load(std::memory_order_relaxed) || !m_named.load(std::memory_order_relaxed))
        return;
    m_node.completed_items.store(completed, std::memory_order_relaxed);
    m_node.estimated_total_items.store(total, std::memory_order_relaxed);
    m_node.activate();
}

void InstallProgress::tick()
{
    if (m_enabled && !m_ended && !m_paused.load(std::memory_order_relaxed))
        m_progress.maybe_refresh();
}

void InstallProgress::pause()
{
    // The exchange lets a second pause return without erasing again, and stops new reports before
    // the erase begins.
    if (!m_enabled || m_ended || m_paused.exchange(true))
        return;
    // A draw with the display marked done only erases what the last one wrote.
    m_progress.update_lock.lock();
    m_progress.done = true;
    m_progress.refresh();
    m_progress.done = false;
    m_progress.update_lock.unlock();
}

void InstallProgress::resume() { m_paused.store(false); }

void InstallProgress::end()
{
    // The destructor calls this too, so an explicit call earlier makes that one do nothing.
    if (!m_enabled || m_ended)
        return;
    m_ended = true;
    m_node.end();
    m_progress.root.end();
}

} // namespace kiv::install
