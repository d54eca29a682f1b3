/*
 * Starts a check's thread through the process's update threads: the body holds the checker
 * strongly for its run, the cancel hook only weakly, doing nothing once the checker is gone.
 */
#include "updates/UpdateWorker.h"

#include "updates/Checker.h"
#include "updates/UpdateThreads.h"

namespace ostrel::updates
{
    bool UpdateWorker::start (std::shared_ptr<Checker> checker)
    {
        if (started)
            return false;

        const std::weak_ptr<Checker> target = checker;

        // The checker outlives this worker's thread: the thread holds it.
        updateThreads::start ([this, held = std::move (checker)] { threadMain (*held); },
                              [target]
                              {
                                  if (const auto alive = target.lock())
                                      alive->cancel();
                              });
        // Set only after a successful start, so a start that threw may be tried again.
        started = true;
        return true;
    }

    void UpdateWorker::threadMain (Checker& checker)
    {
        checker.workerBody (*this);
    }
}
