#include "ui/LinkOpener.h"

#include "updates/WebAddress.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace pelorbank::ui
{
    namespace
    {
        // The opener is started with posix_spawn rather than the framework's
        // ChildProcess: a child forked from a host's many threads may only
        // make async-signal-safe calls before it runs the opener (the
        // framework's child allocates, which can hang on a lock another
        // thread held at the fork), and it must not hand the host's open
        // files, sockets and audio devices on to the browser it starts,
        // which could keep them busy after the host has quit.
        pid_t spawnOpener (const juce::StringArray& arguments)
        {
            posix_spawn_file_actions_t actions;
            if (posix_spawn_file_actions_init (&actions) != 0)
                return -1;

            bool ready = posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0
                      && posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0
                      && posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
            ready = ready && posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1) == 0;
#else
 #error "The opener must not inherit the process's open files: close them in the child here."
#endif

            // Nor the host's blocked or ignored signals, which would outlive
            // the exec in the browser.
            posix_spawnattr_t attributes;
            if (posix_spawnattr_init (&attributes) != 0)
            {
                posix_spawn_file_actions_destroy (&actions);
                return -1;
            }
            sigset_t none, all;
            sigemptyset (&none);
            sigfillset (&all);
            ready = ready && posix_spawnattr_setsigmask (&attributes, &none) == 0
                 && posix_spawnattr_setsigdefault (&attributes, &all) == 0
                 && posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

            std::vector<std::string> texts;
            for (const auto& a : arguments)
                texts.push_back (a.toStdString());
            std::vector<char*> argv;
            for (auto& t : texts)
                argv.push_back (t.data());
            argv.push_back (nullptr);

            pid_t pid = -1;
            // A missing opener is reported here: the spawn fails rather than
            // a child that ends at once.
            if (ready && posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
                pid = -1;

            posix_spawnattr_destroy (&attributes);
            posix_spawn_file_actions_destroy (&actions);
            return pid;
        }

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
                const pid_t pid = spawnOpener (arguments);
                if (pid <= 0)
                    return false;

                running.push_back (pid);
                startTimer (500);
                return true;
            }

        private:
            StartedOpeners() = default;

            void timerCallback() override
            {
                // Only our own children are waited for, never any other.
                running.erase (std::remove_if (running.begin(), running.end(),
                                               [] (pid_t pid) { return waitpid (pid, nullptr, WNOHANG) != 0; }),
                               running.end());
                if (running.empty())
                    stopTimer();
            }

            static inline StartedOpeners* instance = nullptr;
            std::vector<pid_t> running;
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
