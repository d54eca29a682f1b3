#include "ui/LinkOpener.h"

#include "updates/WebAddress.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace pelorbank::ui
{
    namespace
    {
        // Keeps the started openers until they have ended, so that each is
        // reaped rather than left behind as a zombie. Message thread only.
        class StartedOpeners : private juce::Timer,
                               public juce::DeletedAtShutdown
        {
        public:
            ~StartedOpeners() override
            {
                stopTimer();
                instance = nullptr;
            }

            static StartedOpeners& get()
            {
                if (instance == nullptr)
                    instance = new StartedOpeners();
                return *instance;
            }

            bool start (const juce::StringArray& arguments)
            {
                auto process = std::make_unique<juce::ChildProcess>();
                if (! process->start (arguments, 0))
                    return false;

                running.push_back (std::move (process));
                startTimer (500);
                return true;
            }

        private:
            StartedOpeners() = default;

            void timerCallback() override
            {
                // isRunning collects the exit status of an ended process.
                running.erase (std::remove_if (running.begin(), running.end(),
                                               [] (const auto& p) { return ! p->isRunning(); }),
                               running.end());
                if (running.empty())
                    stopTimer();
            }

            static inline StartedOpeners* instance = nullptr;
            std::vector<std::unique_ptr<juce::ChildProcess>> running;
        };
    }

    bool isOpenableWebLink (const juce::String& link)
    {
        return ostrel::updates::isHttpsAddress (link);
    }

    bool openWebLink (const juce::String& link)
    {
        // The framework's own browser launch goes through a shell command line;
        // a link from outside must never be read by a shell.
        if (! isOpenableWebLink (link))
            return false;

        return StartedOpeners::get().start (juce::StringArray { "xdg-open", link });
    }
}
