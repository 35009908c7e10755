#include "shell/builtins/output_tasks.h"

namespace kiv::shell {

void OutputTasks::push(std::string error_text, std::string output)
{
    if (error_text.empty() && output.empty())
        return;
    m_queue.push_back(Chunk { std::move(error_text), std::move(output), 0 });
}

std::optional<Yield> OutputTasks::pump(Builtin& builtin)
{
    while (!m_in_flight && !m_queue.empty()) {
        Chunk& chunk = m_queue.front();
        if (chunk.state == 0) {
            chunk.state = 1;
            if (!chunk.error_text.empty()) {
                m_in_flight = true;
                m_waiting++;
                return builtin.output(Builtin::Stream::err, chunk.error_text);
            }
        }
        if (chunk.state == 1) {
            chunk.state = 2;
            if (!chunk.output.empty()) {
                m_in_flight = true;
                m_waiting++;
                return builtin.output(Builtin::Stream::out, chunk.output);
            }
        }
        m_queue.pop_front();
    }
    return std::nullopt;
}

std::optional<Yield> OutputTasks::written(Builtin& builtin)
{
    if (m_in_flight) {
        m_in_flight = false;
        m_done++;
        // The bytes of a finished chunk are no longer needed.
        if (!m_queue.empty() && m_queue.front().state == 2)
            m_queue.pop_front();
    }
    return pump(builtin);
}

} // namespace kiv::shell
