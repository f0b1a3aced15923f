#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

/** The socket side the test HTTP servers share: a listener on 127.0.0.1 and an ephemeral
    port, and a worker that takes one connection at a time, hands it to the server and then
    closes it. The owning server calls stop() first in its destructor, so the worker never
    runs into a half-destroyed server. */
class LoopbackListener
{
public:
    LoopbackListener()
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind (listener, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0 && ::listen (listener, 8) == 0)
        {
            socklen_t len = sizeof (addr);
            ::getsockname (listener, reinterpret_cast<sockaddr*> (&addr), &len);
            boundPort = ntohs (addr.sin_port);
        }
    }

    ~LoopbackListener()
    {
        stop();
        ::close (listener);
    }

    /** Starts accepting when the socket is bound; handle gets each client socket. */
    void start (std::function<void (int client)> handle)
    {
        if (boundPort == 0)
            return;
        handler = std::move (handle);
        worker = std::thread ([this]
                              { serve(); });
    }

    void stop()
    {
        stopping = true;
        if (worker.joinable())
            worker.join();
    }

    int port() const { return boundPort; }
    bool stopRequested() const { return stopping.load(); }
    int connectionCount() const { return connections.load(); }

    /** True once the client closed a connection the server was holding open. */
    bool clientGaveUp() const { return gaveUp.load(); }
    void noteClientGaveUp() { gaveUp = true; }

    /** Reads and drops whatever comes until the client closes or the server stops. */
    void holdUntilClientLeaves (int client)
    {
        char buf[256];
        while (!stopping)
        {
            pollfd p{ client, POLLIN, 0 };
            if (::poll (&p, 1, 20) > 0 && ::recv (client, buf, sizeof (buf), 0) <= 0)
            {
                gaveUp = true;
                return;
            }
        }
    }

private:
    void serve()
    {
        while (!stopping)
        {
            pollfd p{ listener, POLLIN, 0 };
            if (::poll (&p, 1, 20) <= 0)
                continue;

            const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++connections;
            handler (client);
            ::close (client);
        }
    }

    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{ false };
    std::atomic<int> connections{ 0 };
    std::atomic<bool> gaveUp{ false };
    std::function<void (int)> handler;
    std::thread worker;
};
