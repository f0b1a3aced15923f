#pragma once

#include "LoopbackListener.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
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
        loop.start ([this] (int client)
                    { handle (client); });
    }

    ~LocalHttpServer()
    {
        // The worker goes first: it calls into this server.
        loop.stop();
    }

    int port() const { return loop.port(); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string (loop.port()); }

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

    int connectionCount() const { return loop.connectionCount(); }

    /** True once the client has closed a connection this server was stalling on. */
    bool clientGaveUp() const { return loop.clientGaveUp(); }

private:
    void handle (int client)
    {
        std::string head;
        char buf[4096];
        for (int waited = 0; head.find ("\r\n\r\n") == std::string::npos && waited < 5000 && !loop.stopRequested();)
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
            return loop.holdUntilClientLeaves (client);

        std::string out = "HTTP/1.1 " + std::to_string (reply.status) + (reply.status == 200 ? " OK" : " Answer") + "\r\nContent-Length: " + std::to_string (reply.body.size()) + "\r\nConnection: close\r\n" + reply.extraHeaders + "\r\n";
        const auto bodyBytes = reply.stallAfterBodyBytes >= 0 ? std::min (reply.body.size(), size_t (reply.stallAfterBodyBytes))
                                                              : reply.body.size();
        out.append (reply.body, 0, bodyBytes);
        sendAll (client, out);

        if (reply.stallAfterBodyBytes >= 0)
            loop.holdUntilClientLeaves (client);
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

    mutable std::mutex mutex;
    std::map<std::string, Reply> replies;
    std::vector<std::string> lines;
    LoopbackListener loop; // last: its worker stops before the rest goes
};
