// A runnable object on an operating-system thread of its own.
#pragma once

#include "platform/Platform.h"

class ThreadBody {
public:
    virtual void run() = 0;
    virtual ~ThreadBody() = default;
};

class Thread : public virtual ThreadBody {
public:
    platform::ThreadHandle handle{};

    // Runs this object's run on a thread of its own; false when the system could not create one.
    bool start() { return platform::startThread(handle, runBody, static_cast<ThreadBody*>(this)); }
    void join() {
        if (platform::joinThread(handle)) handle = platform::ThreadHandle{};
    }

private:
    // The thread entry: runs the body it is given.
    static void runBody(void* body) { static_cast<ThreadBody*>(body)->run(); }
};
