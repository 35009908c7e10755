/*
 * Keeps one status line in step with a tree of tasks. Nodes link themselves into their parent and
 * bump atomic counts, then pass through `maybe_refresh`, which skips the draw when another thread
 * holds `update_lock`. `refresh` follows the chain from the root, builds erase sequence and text
 * in `line_buffer`, and leaves in `columns_written` how far the next draw must back up. `start`
 * has to run first, since it sets the terminal and the timer.
 */
#include "sys/progress.h"

#include "base/format_sink.h"
#include "platform/clock.h"
#include "sys/buffered_writer.h"
#include "sys/fd_sinks.h"

#include <unistd.h>

#include <charconv>
#include <cstdarg>
#include <cstring>

namespace kiv {

void ProgressNode::activate()
{
    if (parent)
        parent->recently_updated_child.store(this, std::memory_order_release);
    context->maybe_refresh();
}

// Relinks the node too, so among siblings working in parallel the line shows the one that finished
// an item last.
void ProgressNode::complete_one()
{
    if (parent)
        parent->recently_updated_child.store(this, std::memory_order_release);
    completed_items.fetch_add(1, std::memory_order_relaxed);
    context->maybe_refresh();
}

void ProgressNode::end()
{
    Progress& progress = *context;
    progress.maybe_refresh();
    if (parent) {
        // Under the lock, so that no draw follows the link to a node that has ended.
        progress.update_lock.lock();
        ProgressNode* expected = this;
        // Clears the link only if it still names this node; a sibling that took the place
        // meanwhile stays shown.
        parent->recently_updated_child.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        progress.update_lock.unlock();
        // Called after the unlock, because its own `maybe_refresh` has to take the same lock to
        // draw.
        parent->complete_one();
        return;
    }
    // Waits for the lock instead of trying it, so the final erase is not skipped when another
    // thread is drawing.
    progress.update_lock.lock();
    progress.done = true;
    progress.refresh();
    progress.update_lock.unlock();
}

ProgressNode& Progress::start(std::string_view name, size_t estimated_total)
{
    if (isatty(2))
        escape_sequences = true;
    terminal = 2;
    root.name = name;
    root.context = this;
    root.parent = nullptr;
    root.recently_updated_child.store(nullptr, std::memory_order_relaxed);
    root.estimated_total_items.store(estimated_total, std::memory_order_relaxed);
    root.completed_items.store(0, std::memory_order_relaxed);
    root.unit = ProgressNode::Unit::items;
    columns_written.store(0, std::memory_order_relaxed);
    last_refresh = 0;
    timer = plat::clock_uptime_raw_ns();
    done = false;
    return root;
}

// Dereferences `timer` unchecked, so callers test it first.
uint64_t Progress::elapsed_ns() const
{
    uint64_t now = plat::clock_uptime_raw_ns();
    return now > *timer ? now - *timer : 0;
}

void Progress::maybe_refresh()
{
    if (!timer || !update_lock.try_lock())
        return;
    // With the defaults, a draw at 510 ms allows the next at 560 ms. Testing `now >= last_refresh`
    // first keeps the unsigned subtraction from wrapping.
    uint64_t now = elapsed_ns();
    if (now >= initial_delay_ns && now >= last_refresh && now - last_refresh >= refresh_rate_ns)
        refresh();
    update_lock.unlock();
}

void Progress::try_refresh()
{
    if (!update_lock.try_lock())
        return;
    refresh();
    update_lock.unlock();
}

void Progress::buf_write(size_t& end, std::string_view piece)
{
    size_t room = line_capacity - end;
    if (piece.size() <= room) {
        std::memcpy(line_buffer + end, piece.data(), piece.size());
        end += piece.size();
        columns_written.fetch_add(piece.size(), std::memory_order_relaxed);
        return;
    }
    // With `end` at 95, a 10-byte piece has 5 bytes copied, then bytes 96 to 99 become "... " and
    // `end` is 100. Later pieces find no room and add nothing to the count.
    std::memcpy(line_buffer + end, piece.data(), room);
    columns_written.fetch_add(room, std::memory_order_relaxed);
    end = line_capacity;
    std::memcpy(line_buffer + line_capacity - 4, "... ", 4);
}

namespace {

// "[current] ", "[current/total files] " and the like, into `out` (room for 64 bytes).
std::string_view bracket(char* out, size_t current, size_t total, ProgressNode::Unit unit)
{
    char* p = out;
    *p++ = '[';
    // The 64 bytes suffice even for two 20-digit counts: 1 + 20 + 1 + 20 + 6 + 2 = 50.
    p = std::to_chars(p, out + 64, current).ptr;
    if (total != 0) {
        *p++ = '/';
        p = std::to_chars(p, out + 64, total).ptr;
    }
    if (unit == ProgressNode::Unit::files) {
        std::memcpy(p, " files", 6);
        p += 6;
    }
    *p++ = ']';
    *p++ = ' ';
    return std::string_view(out, size_t(p - out));
}

} // namespace

void Progress::refresh()
{
    if (!terminal)
        return;
    size_t end = 0;
    // Taking the old count also zeroes it, so `buf_write` counts this draw's text alone, without
    // the escape bytes below.
    size_t previous = columns_written.exchange(0, std::memory_order_relaxed);
    if (previous > 0) {
        if (escape_sequences) {
            // Back over what the last draw wrote, then erase to the end of the line.
            line_buffer[end++] = '\x1b';
            line_buffer[end++] = '[';
            end = size_t(std::to_chars(line_buffer + end, line_buffer + line_capacity, previous).ptr - line_buffer);
            std::memcpy(line_buffer + end, "D\x1b[0K", 5);
            end += 5;
        } else {
            line_buffer[end++] = '\n';
        }
    }
    if (!done) {
        bool ellipsis = false;
        char number[64];
        for (ProgressNode* node = &root; node;) {
            std::string_view name = node->name;
            ProgressNode::Unit unit = node->unit;
            size_t total = node->estimated_total_items.load(std::memory_order_relaxed);
            size_t completed = node->completed_items.load(std::memory_order_relaxed);
            // Acquire pairs with the release store of the link, so the fields filled in before a
            // child was linked are visible here.
            ProgressNode* next = node->recently_updated_child.load(std::memory_order_acquire);
            // Shows the item being worked on: 2 completed of 20 reads "[3/20] ".
            size_t current = completed + 1;
            if (ellipsis)
                buf_write(end, "... ");
            if (!name.empty()) {
                buf_write(end, name);
                if (total == 0 && completed == 0) {
                    // The dots wait until the next node or the end of the chain: "Resolving" and
                    // "pkg", both without counts, give "Resolving... pkg... ".
                    ellipsis = true;
                } else {
                    buf_write(end, " ");
                    buf_write(end, bracket(number, current, total, unit));
                    ellipsis = false;
                }
            } else {
                if (total != 0)
                    buf_write(end, bracket(number, current, total, unit));
                ellipsis = false;
            }
            node = next;
        }
        if (ellipsis)
            buf_write(end, "... ");
    }
    BufferedFdWriter::direct_write(*terminal, line_buffer, end);
    if (timer)
        last_refresh = elapsed_ns();
}

void Progress::log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (!terminal) {
        fmt::FdSink error(2);
        fmt::vformat(error, format, args);
        va_end(args);
        return;
    }
    try_refresh();
    fmt::FdSink sink(*terminal);
    fmt::vformat(sink, format, args);
    va_end(args);
    // The message ended the line, so the next draw starts after it instead of erasing it.
    columns_written.store(0, std::memory_order_relaxed);
}

} // namespace kiv
