#pragma once

#include "LoopbackListener.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/** An HTTP/1.1 server on 127.0.0.1 (ephemeral port) whose answers a test computes from each
    request: partial replies for a Range header, cut-off or stalled bodies, slow trickles,
    bodies without a declared length. One connection at a time; every answer ends with the
    connection closed. Records each request with its headers and body. */
class ScriptedHttpServer
{
public:
    struct Request
    {
        std::string method, path, head, body;

        /** The value of the first header with this name (case ignored), or empty. */
        std::string header (const std::string& name) const
        {
            size_t at = head.find ("\r\n");
            while (at != std::string::npos && at + 2 < head.size())
            {
                const auto start = at + 2;
                const auto end = head.find ("\r\n", start);
                const auto line = head.substr (start, end == std::string::npos ? std::string::npos : end - start);
                const auto colon = line.find (':');
                if (colon != std::string::npos && lower (line.substr (0, colon)) == lower (name))
                {
                    auto value = line.substr (colon + 1);
                    value.erase (0, value.find_first_not_of (' '));
                    return value;
                }
                at = end;
            }
            return {};
        }

        bool hasHeader (const std::string& name) const
        {
            return lower (head).find ("\r\n" + lower (name) + ":") != std::string::npos;
        }
    };

    struct Reply
    {
        int status = 200;
        std::string body;
        std::string extraHeaders;       // complete lines, each ending in "\r\n"
        bool declareLength = true;      // send Content-Length (else the close ends the body)
        long long declaredLength = -1;  // a Content-Length other than the body's size
        long long sendBodyBytes = -1;   // send only this many body bytes ...
        bool stallAfterSending = false; // ... then hold the connection open (else close it)
        bool stallBeforeAnswer = false; // read the request, then send nothing
        int trickleBytes = 0;           // send the body in pieces of this size ...
        int trickleDelayMs = 0;         // ... with this pause before each piece

        /** A JSON body with its content type, as the site's API answers. */
        static Reply json (int status, std::string body)
        {
            Reply r;
            r.status = status;
            r.body = std::move (body);
            r.extraHeaders = "Content-Type: application/json\r\n";
            return r;
        }
    };

    using Handler = std::function<Reply (const Request&)>;

    explicit ScriptedHttpServer (Handler handlerToUse = {})
        : handler (std::move (handlerToUse))
    {
        loop.start ([this] (int client)
                    { handle (client); });
    }

    ~ScriptedHttpServer()
    {
        // The worker goes first: it calls into this server.
        loop.stop();
    }

    void setHandler (Handler h)
    {
        const std::scoped_lock lock (mutex);
        handler = std::move (h);
    }

    int port() const { return loop.port(); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string (loop.port()); }

    std::vector<Request> requests() const
    {
        const std::scoped_lock lock (mutex);
        return received;
    }

    int connectionCount() const { return loop.connectionCount(); }

    /** True once the client closed a connection this server was holding open. */
    bool clientGaveUp() const { return loop.clientGaveUp(); }

private:
    static std::string lower (std::string s)
    {
        std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c)
                        { return static_cast<char> (std::tolower (c)); });
        return s;
    }

    /** Reads until the predicate holds on the data so far; false when the client left or
        five seconds passed. */
    bool readUntil (int client, std::string& data, const std::function<bool()>& done)
    {
        char buf[65536];
        for (int waited = 0; !done() && waited < 5000 && !loop.stopRequested();)
        {
            pollfd p{ client, POLLIN, 0 };
            if (::poll (&p, 1, 20) <= 0)
            {
                waited += 20;
                continue;
            }
            const auto n = ::recv (client, buf, sizeof (buf), 0);
            if (n <= 0)
                return false;
            data.append (buf, static_cast<size_t> (n));
        }
        return done();
    }

    void handle (int client)
    {
        std::string data;
        if (!readUntil (client, data, [&]
                        { return data.find ("\r\n\r\n") != std::string::npos; }))
            return;

        Request request;
        const auto headEnd = data.find ("\r\n\r\n");
        request.head = data.substr (0, headEnd + 2);
        const auto requestLine = request.head.substr (0, request.head.find ("\r\n"));
        request.method = requestLine.substr (0, requestLine.find (' '));
        const auto pathStart = requestLine.find (' ') + 1;
        request.path = requestLine.substr (pathStart, requestLine.find (' ', pathStart) - pathStart);

        if (lower (request.header ("Expect")) == "100-continue")
            sendAll (client, "HTTP/1.1 100 Continue\r\n\r\n");

        const auto lengthText = request.header ("Content-Length");
        const auto bodyLength = lengthText.empty() ? size_t (0) : static_cast<size_t> (std::stoul (lengthText));
        readUntil (client, data, [&]
                   { return data.size() >= headEnd + 4 + bodyLength; });
        request.body = data.substr (headEnd + 4, bodyLength);

        Reply reply;
        {
            const std::scoped_lock lock (mutex);
            received.push_back (request);
            if (handler)
                reply = handler (request);
            else
                reply.status = 404;
        }

        if (reply.stallBeforeAnswer)
            return loop.holdUntilClientLeaves (client);

        std::string head = "HTTP/1.1 " + std::to_string (reply.status) + " Answer\r\nConnection: close\r\n";
        if (reply.declareLength)
            head += "Content-Length: " + std::to_string (reply.declaredLength >= 0 ? static_cast<size_t> (reply.declaredLength) : reply.body.size()) + "\r\n";
        head += reply.extraHeaders + "\r\n";
        if (!sendAll (client, head))
            return;

        const auto bodyBytes = reply.sendBodyBytes >= 0 ? std::min (reply.body.size(), static_cast<size_t> (reply.sendBodyBytes))
                                                        : reply.body.size();
        const auto piece = reply.trickleBytes > 0 ? static_cast<size_t> (reply.trickleBytes) : bodyBytes;
        for (size_t sent = 0; sent < bodyBytes && !loop.stopRequested();)
        {
            if (reply.trickleDelayMs > 0 && !pause (client, reply.trickleDelayMs))
                return;
            const auto n = std::min (piece, bodyBytes - sent);
            if (!sendAll (client, reply.body.substr (sent, n)))
                return;
            sent += n;
        }

        if (reply.stallAfterSending)
            return loop.holdUntilClientLeaves (client);

        // A cut-off body closes a moment later, so the client has read what was sent before
        // it learns of the close.
        if (reply.sendBodyBytes >= 0)
            pause (client, 200);
    }

    /** Waits ms milliseconds; false when the client left meanwhile. */
    bool pause (int client, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        char buf[256];
        while (std::chrono::steady_clock::now() < end && !loop.stopRequested())
        {
            pollfd p{ client, POLLIN, 0 };
            if (::poll (&p, 1, 10) > 0 && ::recv (client, buf, sizeof (buf), MSG_DONTWAIT) == 0)
            {
                loop.noteClientGaveUp();
                return false;
            }
        }
        return true;
    }

    /** Sends everything, or gives up when the client leaves or the server stops. */
    bool sendAll (int client, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            if (loop.stopRequested())
                return false;
            pollfd p{ client, POLLOUT, 0 };
            if (::poll (&p, 1, 20) <= 0)
                continue;
            if ((p.revents & (POLLERR | POLLHUP)) != 0)
                return false;
            const auto n = ::send (client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<size_t> (n);
        }
        return true;
    }

    Handler handler;
    mutable std::mutex mutex;
    std::vector<Request> received;
    LoopbackListener loop; // last: its worker stops before the rest goes
};
