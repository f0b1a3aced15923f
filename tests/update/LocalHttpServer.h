#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** A small scripted HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for tests only.
    One connection at a time; each answer ends with the connection closed. */
class LocalHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        std::string extraHeaders;       // complete lines, each ending in "\r\n"
        bool stallBeforeAnswer = false; // read the request, then send nothing
        int stallAfterBodyBytes = -1;   // send the head and this many body bytes, then nothing
    };

    LocalHttpServer()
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
            worker = std::thread ([this]
                                  { serve(); });
        }
    }

    ~LocalHttpServer()
    {
        stopping = true;
        if (worker.joinable())
            worker.join();
        ::close (listener);
    }

    int port() const { return boundPort; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string (boundPort); }

    void setReply (const std::string& path, Reply reply)
    {
        const std::scoped_lock lock (mutex);
        replies[path] = std::move (reply);
    }

    /** The request lines received so far, e.g. "GET /version.json HTTP/1.1". */
    std::vector<std::string> requestLines() const
    {
        const std::scoped_lock lock (mutex);
        return lines;
    }

    int connectionCount() const { return connections.load(); }

    /** True once the client has closed a connection this server was stalling on. */
    bool clientGaveUp() const { return gaveUp.load(); }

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
            handle (client);
            ::close (client);
        }
    }

    void handle (int client)
    {
        std::string head;
        char buf[4096];
        for (int waited = 0; head.find ("\r\n\r\n") == std::string::npos && waited < 5000 && !stopping;)
        {
            pollfd p{ client, POLLIN, 0 };
            if (::poll (&p, 1, 20) <= 0)
            {
                waited += 20;
                continue;
            }
            const auto n = ::recv (client, buf, sizeof (buf), 0);
            if (n <= 0)
                return;
            head.append (buf, static_cast<size_t> (n));
        }

        const auto requestLine = head.substr (0, head.find ("\r\n"));
        const auto pathStart = requestLine.find (' ') + 1;
        const auto path = requestLine.substr (pathStart, requestLine.find (' ', pathStart) - pathStart);

        Reply reply;
        {
            const std::scoped_lock lock (mutex);
            lines.push_back (requestLine);
            if (auto it = replies.find (path); it != replies.end())
                reply = it->second;
            else
                reply.status = 404;
        }

        if (reply.stallBeforeAnswer)
            return stallUntilClientLeaves (client);

        std::string out = "HTTP/1.1 " + std::to_string (reply.status) + (reply.status == 200 ? " OK" : " Answer") + "\r\nContent-Length: " + std::to_string (reply.body.size()) + "\r\nConnection: close\r\n" + reply.extraHeaders + "\r\n";
        const auto bodyBytes = reply.stallAfterBodyBytes >= 0 ? std::min (reply.body.size(), size_t (reply.stallAfterBodyBytes))
                                                              : reply.body.size();
        out.append (reply.body, 0, bodyBytes);
        sendAll (client, out);

        if (reply.stallAfterBodyBytes >= 0)
            stallUntilClientLeaves (client);
    }

    void stallUntilClientLeaves (int client)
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

    static void sendAll (int client, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            const auto n = ::send (client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t> (n);
        }
    }

    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{ false };
    std::atomic<int> connections{ 0 };
    std::atomic<bool> gaveUp{ false };
    mutable std::mutex mutex;
    std::map<std::string, Reply> replies;
    std::vector<std::string> lines;
    std::thread worker;
};
