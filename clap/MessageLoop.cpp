#include "MessageLoop.h"

#include "WindowEvents.h"

#include <juce_events/juce_events.h>
// The run loop's internal hooks: which descriptors the framework watches, and
// the entry point that serves one of them from an outside loop.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace clp
{
namespace
{
// Whether the loop has a driver, for any thread (the audio thread asks).
std::atomic<bool> loopDriven { false };

class Loop final : private juce::LinuxEventLoopInternal::Listener
{
public:
    void attach (MessageLoop::Client& client)
    {
        if (clients.empty())
        {
            framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        }
        clients.push_back (&client);
    }

    void engage (MessageLoop::Client& client)
    {
        if (client.engaged || std::find (clients.begin(), clients.end(), &client) == clients.end())
            return;
        client.engaged = true;
        if (driver == nullptr)
            chooseDriver();
    }

    void detach (MessageLoop::Client& client)
    {
        const auto it = std::find (clients.begin(), clients.end(), &client);
        if (it == clients.end())
            return;
        if (driver == &client)
            releaseDriver();
        clients.erase (it);

        if (clients.empty())
        {
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
            framework.reset();
            return;
        }
        if (driver == nullptr)
            chooseDriver();
    }

    void onFd (int fd)
    {
        if (driver == nullptr)
            return;
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
        serveQueuedWindowEvents();
    }

    void onTimer (MessageLoop::Client& client, clap_id timerId)
    {
        if (&client != driver || ! timerRegistered || timerId != pollTimer)
            return;
        serveReadyDescriptors();
        serveQueuedWindowEvents();
    }

    bool isRunning() const noexcept { return framework != nullptr; }

private:
    void fdCallbacksChanged() override
    {
        // The framework registers its descriptors on the message thread; a change
        // from anywhere else cannot be passed to the host, and the timer fallback
        // picks it up on its next tick anyway.
        if (juce::MessageManager::existsAndIsCurrentThread())
            syncDescriptors();
    }

    void chooseDriver()
    {
        // Descriptor support serves posted calls the moment they arrive; a timer
        // adds up to one period of delay, so it is only the fallback.
        for (auto* c : clients)
            if (c->engaged && c->fdSupport != nullptr && c->fdSupport->register_fd != nullptr
                && c->fdSupport->unregister_fd != nullptr)
            {
                driver = c;
                syncDescriptors();
                // The framework always watches its message socket: a host that
                // took none of the descriptors cannot drive the loop this way.
                if (! watched.empty())
                {
                    loopDriven.store (true);
                    return;
                }
                releaseDriver();
            }

        for (auto* c : clients)
            if (c->engaged && c->timerSupport != nullptr && c->timerSupport->register_timer != nullptr)
            {
                clap_id id = CLAP_INVALID_ID;
                if (! c->timerSupport->register_timer (c->host, MessageLoop::kPollPeriodMs, &id))
                    continue;
                driver = c;
                pollTimer = id;
                timerRegistered = true;
                loopDriven.store (true);
                return;
            }

        // Instances that have not engaged yet may drive once they do.
        if (std::any_of (clients.begin(), clients.end(), [] (const auto* c) { return ! c->engaged; }))
            return;
        if (! warnedNoDriver)
        {
            std::fprintf (stderr, "[MessageLoop] the host offers neither descriptor nor timer support: "
                                  "timers and posted calls will not run\n");
            warnedNoDriver = true;
        }
    }

    void releaseDriver()
    {
        if (driver == nullptr)
            return;
        if (driver->fdSupport != nullptr)
            for (const int fd : watched)
                driver->fdSupport->unregister_fd (driver->host, fd);
        watched.clear();
        if (timerRegistered && driver->timerSupport != nullptr && driver->timerSupport->unregister_timer != nullptr)
            driver->timerSupport->unregister_timer (driver->host, pollTimer);
        timerRegistered = false;
        pollTimer = CLAP_INVALID_ID;
        driver = nullptr;
        loopDriven.store (false);
    }

    // Makes the set the host watches for the driver equal to the framework's set.
    void syncDescriptors()
    {
        if (driver == nullptr || driver->fdSupport == nullptr || timerRegistered)
            return;
        const auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();

        for (auto it = watched.begin(); it != watched.end();)
        {
            if (std::find (wanted.begin(), wanted.end(), *it) == wanted.end())
            {
                driver->fdSupport->unregister_fd (driver->host, *it);
                it = watched.erase (it);
            }
            else
                ++it;
        }

        for (const int fd : wanted)
            if (std::find (watched.begin(), watched.end(), fd) == watched.end())
            {
                if (driver->fdSupport->register_fd (driver->host, fd, CLAP_POSIX_FD_READ))
                    watched.push_back (fd);
                else
                    std::fprintf (stderr, "[MessageLoop] the host refused to watch descriptor %d\n", fd);
            }
    }

    void serveReadyDescriptors()
    {
        const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
        polled.clear();
        for (const int fd : fds)
            polled.push_back ({ fd, POLLIN, 0 });
        if (polled.empty() || ::poll (polled.data(), static_cast<nfds_t> (polled.size()), 0) <= 0)
            return;
        for (const auto& p : polled)
            if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0)
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (p.fd);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::vector<MessageLoop::Client*> clients;
    MessageLoop::Client* driver = nullptr;
    std::vector<int> watched;
    std::vector<pollfd> polled;
    clap_id pollTimer = CLAP_INVALID_ID;
    bool timerRegistered = false;
    bool warnedNoDriver = false;
};

Loop& loop()
{
    // Destroyed when the module unloads, by which time every instance has detached.
    static Loop instance;
    return instance;
}
} // namespace

void MessageLoop::attach (Client& client) { loop().attach (client); }
void MessageLoop::engage (Client& client) { loop().engage (client); }
void MessageLoop::detach (Client& client) { loop().detach (client); }
void MessageLoop::onFd (Client&, int fd, clap_posix_fd_flags_t) { loop().onFd (fd); }
void MessageLoop::onTimer (Client& client, clap_id timerId) { loop().onTimer (client, timerId); }
bool MessageLoop::isRunning() noexcept { return loop().isRunning(); }
bool MessageLoop::isDriven() noexcept { return loopDriven.load(); }
} // namespace clp
