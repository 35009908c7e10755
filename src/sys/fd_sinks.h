#pragma once
// The formatting sinks that write to descriptors, beside the descriptor's display record: a sink
// straight to a descriptor (the crash path's, since it allocates nothing) and the adapter through
// which `Output` formats into its buffered writers. Both never fail: output drops what it cannot write.

#include "base/fmt.h"
#include "sys/buffered_writer.h"
#include "sys/sys_error.h"

#include <string_view>

namespace kiv::fmt {

// Straight to a descriptor with write(2); failures are ignored.
class FdSink final : public Sink {
public:
    explicit FdSink(Fd fd) : m_fd(fd) {}
    bool write(std::string_view bytes) override;

private:
    Fd m_fd;
};

// Hands every piece to a `BufferedFdWriter`; output errors are the writer's to drop, so this never fails.
class OutputSinkAdapter final : public Sink {
public:
    explicit OutputSinkAdapter(BufferedFdWriter& writer) : m_writer(writer) {}
    bool write(std::string_view bytes) override
    {
        m_writer.write_all(bytes);
        return true;
    }

private:
    BufferedFdWriter& m_writer;
};

// A descriptor: "[invalid_fd]" for `fd_none`, else its signed decimal value.
struct fd {
    Fd value = fd_none;
    bool write(Sink& sink) const;
};

}
