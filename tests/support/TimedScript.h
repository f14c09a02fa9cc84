#pragma once

// Scripted operator input for code that waits in a nested event loop (CAD user commands, modal
// dialogs): one step per timer tick while the loop runs.

#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

/// Plays the steps in order, one per millisecond tick of the event loop, from construction on.
/// With a gate, a tick plays its step only while the gate is true (e.g. while a command waits
/// for input, so a step is not spent in a message pump of the code under test).
class CTimedScript
{
public:
    explicit CTimedScript(std::vector<std::function<void()>> steps, std::function<bool()> gate = {})
        : m_steps(std::move(steps)), m_gate(std::move(gate))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_gate && !m_gate())
                return;
            if (m_next < m_steps.size())
                m_steps[m_next++]();
            else
                m_timer.stop();
        });
        m_timer.start(1);
    }

private:
    std::vector<std::function<void()>> m_steps;
    std::function<bool()> m_gate;
    size_t m_next = 0;
    QTimer m_timer;
};
