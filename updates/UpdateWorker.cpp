#include "updates/UpdateWorker.h"

#include "updates/Checker.h"

#include <memory>

namespace ostrel::updates
{
    UpdateWorker::~UpdateWorker()
    {
        if (thread.joinable())
            thread.join();
    }

    bool UpdateWorker::start (Checker& checker)
    {
        if (started)
            return false;

        started = true;
        auto arg = std::make_unique<ThreadArg> (ThreadArg { this, &checker });
        thread = std::thread (&UpdateWorker::threadEntry, arg.get());
        arg.release(); // the thread owns it now
        return true;
    }

    void UpdateWorker::threadEntry (ThreadArg* rawArg)
    {
        const std::unique_ptr<ThreadArg> arg (rawArg);
        threadMain (*arg);
    }

    void UpdateWorker::threadMain (ThreadArg& arg)
    {
        arg.checker->workerBody (*arg.worker);
    }
}
