#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The one thread that designs filters for every instance in the process: started when the first
// client subscribes, stopped when the last one leaves, so a session with nothing to design runs no
// thread for it at all. Clients are polled every few milliseconds and design whatever they have
// pending; a client unsubscribing waits until the thread is done with it.
class DesignWorker : private juce::Thread
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;
        // Called on the worker's thread: do the work that waits, if any.
        virtual void designPending() = 0;
    };

    // The process's worker, made (and its thread started) on first use. Hold it as long as a client
    // is subscribed.
    static std::shared_ptr<DesignWorker> get();
    // Whether the process has a worker now (for tests and benchmarks).
    static bool isRunning();

    ~DesignWorker() override;

    void subscribe(Client& client);
    void unsubscribe(Client& client);

private:
    DesignWorker();
    void run() override;

    juce::CriticalSection clientsLock; // held while a client designs; never by an audio thread
    std::vector<Client*> clients;
};
