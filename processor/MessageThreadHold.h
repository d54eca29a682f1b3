#pragma once

#include <juce_events/juce_events.h>

namespace pelorbank::processor
{
// Holds the message thread still while a host thread reads or replaces what
// the message thread also works on (the parameter tree and its undo history).
// A host whose message thread is itself waiting for the calling thread would
// never let the hold in, so the wait is bounded: past it the caller goes on
// without the hold rather than hang the host, and then leaves what the
// message thread owns to that thread. Free on the message thread.
class MessageThreadHold
{
public:
    static constexpr int defaultWaitMs = 1000; // long enough for any frame or timer to finish

    explicit MessageThreadHold (int maxWaitMs = defaultWaitMs);
    ~MessageThreadHold();

    bool isHeld() const noexcept { return held; }

private:
    juce::MessageManager::Lock lock;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
} // namespace pelorbank::processor
