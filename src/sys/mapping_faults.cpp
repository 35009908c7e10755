/*
 * Keeps a table of guarded mappings and turns a fault inside one into a zero page plus a count
 * that is reported later. `guard` fills a slot, `recover` finds it by address and raises both the
 * slot's count and the global total, and `take_fault` or `write_untaken` empties the counts.
 * Ordinary threads change slots under one mutex, while `recover` relies on atomics and on the
 * order in which `guard` publishes the fields.
 */
#include "sys/mapping_faults.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace kiv::mapping_faults {

// A slot is free when `start` is 0 and no fault waits in it. Blocks are never freed, so the signal
// handler can walk them while another thread adds one.
struct Guard {
    std::atomic<uintptr_t> start { 0 };
    std::atomic<size_t> length { 0 };
    std::atomic<uint32_t> faults { 0 };
    const void* owner = nullptr;
    char path[1028] = {};
};

namespace {

constexpr size_t slots_per_block = 32;

struct Block {
    Guard slots[slots_per_block];
    std::atomic<Block*> next { nullptr };
};

std::atomic<Block*> first_block { nullptr };
// Total of the slots' fault counts, so that `any_pending` needs no walk over the blocks.
std::atomic<uint32_t> pending_faults { 0 };
// Filled by `guard` before its slot is published, so `recover` has it by the time any slot can
// match.
std::atomic<size_t> page_size { 0 };
std::mutex slots_lock;

// The caller holds `slots_lock`. Takes the first free slot and appends a block when all are in
// use, so the 33rd mapping held at once brings a second block. Null when that allocation fails.
Guard* free_slot()
{
    std::atomic<Block*>* link = &first_block;
    for (;;) {
        Block* block = link->load(std::memory_order_acquire);
        if (!block) {
            block = new (std::nothrow) Block;
            if (!block)
                return nullptr;
            // The release store pairs with the acquire loads of the walkers, which then see the
            // new block's slots initialised.
            link->store(block, std::memory_order_release);
        }
        for (Guard& slot : block->slots) {
            if (slot.start.load(std::memory_order_relaxed) == 0 && slot.faults.load(std::memory_order_relaxed) == 0)
                return &slot;
        }
        link = &block->next;
    }
}

}  // namespace

Guard* guard(void* start, size_t length, std::string_view path, const void* owner)
{
    if (!start || length == 0)
        return nullptr;
    if (page_size.load(std::memory_order_relaxed) == 0)
        page_size.store(static_cast<size_t>(::sysconf(_SC_PAGESIZE)), std::memory_order_relaxed);
    std::lock_guard lock(slots_lock);
    Guard* slot = free_slot();
    if (!slot)
        return nullptr;
    // A longer path is cut to 1027 bytes, leaving room for the terminating NUL.
    size_t kept = std::min(path.size(), sizeof slot->path - 1);
    std::memcpy(slot->path, path.data(), kept);
    slot->path[kept] = 0;
    slot->owner = owner;
    slot->length.store(length, std::memory_order_relaxed);
    // Stored last: a handler that reads this non-zero start with acquire also sees the path, owner
    // and length written above.
    slot->start.store(reinterpret_cast<uintptr_t>(start), std::memory_order_release);
    return slot;
}

void release(Guard* slot)
{
    if (!slot)
        return;
    std::lock_guard lock(slots_lock);
    // Stops further matches. Owner, path and fault count stay, so a waiting fault can still be
    // reported, and `free_slot` passes over the slot until that count is taken.
    slot->start.store(0, std::memory_order_release);
    slot->length.store(0, std::memory_order_relaxed);
}

Outcome recover(void* address, const char** path)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    for (Block* block = first_block.load(std::memory_order_acquire); block; block = block->next.load(std::memory_order_acquire)) {
        for (Guard& slot : block->slots) {
            const uintptr_t start = slot.start.load(std::memory_order_acquire);
            // The lower bound is tested first because the unsigned subtraction would wrap.
            // Subtracting also avoids computing an end that could overflow: for start 0x10000 and
            // length 0x2000, 0x11fff matches and 0x12000 does not.
            if (start == 0 || at < start || at - start >= slot.length.load(std::memory_order_relaxed))
                continue;
            *path = slot.path;
            const size_t page = page_size.load(std::memory_order_relaxed);
            // Rounds down to the page boundary, as MAP_FIXED needs: with 4096-byte pages, 0x11234
            // becomes 0x11000.
            void* first = reinterpret_cast<void*>(at & ~(uintptr_t(page) - 1));
            // Only the page touched: the rest of the mapping still shows the file where it has bytes.
            void* zeros = ::mmap(first, page, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (zeros == MAP_FAILED)
                return Outcome::unrecoverable;
            slot.faults.fetch_add(1, std::memory_order_acq_rel);
            pending_faults.fetch_add(1, std::memory_order_release);
            return Outcome::recovered;
        }
    }
    return Outcome::not_guarded;
}

bool any_pending() { return pending_faults.load(std::memory_order_relaxed) != 0; }

// Reports one mapping per call, so an owner with faults in two mappings gets them from two calls.
// False leaves `path` unchanged.
bool take_fault(const void* owner, std::string& path)
{
    std::lock_guard lock(slots_lock);
    for (Block* block = first_block.load(std::memory_order_acquire); block; block = block->next.load(std::memory_order_acquire)) {
        for (Guard& slot : block->slots) {
            if (slot.owner != owner || slot.faults.load(std::memory_order_acquire) == 0)
                continue;
            // Several faults of one mapping before the owner looked are one report.
            uint32_t taken = slot.faults.exchange(0, std::memory_order_acq_rel);
            pending_faults.fetch_sub(taken, std::memory_order_acq_rel);
            path.assign(slot.path);
            return true;
        }
    }
    return false;
}

void write_untaken(int fd)
{
    if (!any_pending())
        return;
    std::lock_guard lock(slots_lock);
    for (Block* block = first_block.load(std::memory_order_acquire); block; block = block->next.load(std::memory_order_acquire)) {
        for (Guard& slot : block->slots) {
            if (slot.faults.exchange(0, std::memory_order_acq_rel) == 0)
                continue;
            std::string line = "warning: the file '";
            line += slot.path;
            line += "' mapped with Kiv.mmap shrank under its mapping: reads past its new end gave zeros and writes there did not reach the file\n";
            for (size_t done = 0; done < line.size();) {
                ssize_t wrote = ::write(fd, line.data() + done, line.size() - done);
                // A failed write gives up on this line only; the walk goes on to the next slot.
                if (wrote <= 0)
                    break;
                done += size_t(wrote);
            }
        }
    }
    pending_faults.store(0, std::memory_order_release);
}

}  // namespace kiv::mapping_faults
