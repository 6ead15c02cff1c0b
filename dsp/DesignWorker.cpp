/*
 * Keeps one worker reachable through a weak pointer, so the holders of the shared pointer alone
 * decide how long its thread lives. The thread wakes about every 5 ms and calls the subscribed
 * clients in turn under the lock that subscribing and unsubscribing also take. Once `unsubscribe`
 * returns, that client is no longer called.
 */
#include "dsp/DesignWorker.h"

#include <algorithm>
#include <mutex>

namespace
{
std::mutex& instanceLock()
{
    static std::mutex lock;
    return lock;
}

std::weak_ptr<DesignWorker>& instance()
{
    static std::weak_ptr<DesignWorker> worker;
    return worker;
}
} // namespace

std::shared_ptr<DesignWorker> DesignWorker::get()
{
    const std::lock_guard<std::mutex> lock(instanceLock());
    auto worker = instance().lock();
    if (worker == nullptr)
    {
        worker = std::shared_ptr<DesignWorker>(new DesignWorker());
        instance() = worker;
        worker->startThread(juce::Thread::Priority::low);
    }
    return worker;
}

bool DesignWorker::isRunning()
{
    const std::lock_guard<std::mutex> lock(instanceLock());
    return !instance().expired();
}

DesignWorker::DesignWorker() : juce::Thread("Orvane Tessel filter design")
{
}

DesignWorker::~DesignWorker()
{
    // Wakes the thread from its wait, then gives a design in progress up to ten seconds to finish.
    stopThread(10000);
}

void DesignWorker::subscribe(Client& client)
{
    const juce::ScopedLock lock(clientsLock);
    if (std::find(clients.begin(), clients.end(), &client) == clients.end())
        clients.push_back(&client);
}

void DesignWorker::unsubscribe(Client& client)
{
    const juce::ScopedLock lock(clientsLock);
    clients.erase(std::remove(clients.begin(), clients.end(), &client), clients.end());
}

void DesignWorker::run()
{
    while (!threadShouldExit())
    {
        wait(5);
        // The lock is re-entrant, so `designPending` must not subscribe or unsubscribe: that would
        // change the vector under this loop.
        const juce::ScopedLock lock(clientsLock);
        for (auto* client : clients)
        {
            if (threadShouldExit())
                break;
            client->designPending();
        }
    }
}
