/*
 * The constructor binds a listening socket to the given loopback address on a port the system
 * picks, then starts the acceptor thread. Each accepted connection gets its own thread, which
 * reads the request head, records it, asks the handler for a Reply, and then sends, trickles or
 * holds it. Recorded requests are shared under a mutex and announced through a condition variable
 * so tests can wait for them. The stopping flag ends every poll loop within about 20 ms, which is
 * what lets the destructor join all threads.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the update checker's tests: one
// thread accepts, one thread serves each connection, every request is kept.

#include "support/WaitUntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LoopbackHttpServer
{
public:
    struct Request
    {
        std::string method, target, path;
        std::vector<std::pair<std::string, std::string>> headers;

        // Names are compared without regard to case, and every match is returned in arrival order,
        // so a repeated header yields several values.
        std::vector<std::string> headerValues (const std::string& name) const
        {
            std::vector<std::string> found;
            for (const auto& [key, value] : headers)
                if (lower (key) == lower (name))
                    found.push_back (value);
            return found;
        }
    };

    struct Reply
    {
        std::string head;     // status line and headers, sent at once
        std::string body;
        int bodyByteDelayMs = 0; // > 0: the body trickles one byte at a time
        bool hold = false;       // send nothing; keep the connection open until the client leaves or endHeld()
    };

    using Handler = std::function<Reply (const Request&)>;

    static Reply response (int status, const std::string& body, const std::string& extraHeaders = {})
    {
        Reply r;
        // The reason phrase is always "X". Content-Length is the body's byte count, so a client
        // reads exactly the body. extraHeaders must end each header with CRLF, because the blank
        // line follows it directly.
        r.head = "HTTP/1.1 " + std::to_string (status) + " X\r\nContent-Type: application/json\r\n"
               + "Content-Length: " + std::to_string (body.size()) + "\r\nConnection: close\r\n"
               + extraHeaders + "\r\n";
        r.body = body;
        return r;
    }

    static Reply redirect (const std::string& location)
    {
        return response (302, "", "Location: " + location + "\r\n");
    }

    // `host`: another loopback address (127.0.0.2) stands in for a machine
    // elsewhere.
    explicit LoopbackHttpServer (Handler h, std::string host = "127.0.0.1") : handler (std::move (h)), boundHost (std::move (host))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        ::inet_pton (AF_INET, boundHost.c_str(), &address.sin_addr);
        // Port 0 lets the system choose a free port; getsockname then reads back the one chosen,
        // so several servers can run at once.
        address.sin_port = 0;
        ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (listener, 16);

        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        boundPort = ntohs (address.sin_port);

        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer()
    {
        // Setting stopping first makes every wait loop return within one 20 ms poll, so the joins
        // below end. The acceptor is joined before the connections, so nothing is added to
        // connections while this loop walks it.
        stopping = true;
        acceptor.join();

        for (auto& t : connections)
            t.join();

        ::close (listener);
    }

    int port() const { return boundPort; }

    std::string url (const std::string& path) const
    {
        return "http://" + boundHost + ":" + std::to_string (boundPort) + path;
    }

    std::vector<Request> requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

    bool waitForRequests (size_t count, int timeoutMs = test_waits::generousMs) const
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The predicate is checked again after each wakeup; true once at least count requests have
        // been recorded.
        return arrived.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
    }

    // Waits until some bytes came on a connection, whether or not they make a
    // request (a TLS handshake never gives one).
    bool waitForBytes (int timeoutMs = test_waits::generousMs) const
    {
        return test_waits::waitUntil ([&] { return bytesRead.load() > 0; }, timeoutMs);
    }

    // True once a connection the server held or trickled to was closed by the client.
    bool clientHungUp() const { return hungUp.load(); }

    // Closes every held connection, now and from now on, without a reply.
    void endHeld() { heldEnded = true; }

private:
    static std::string lower (std::string s)
    {
        for (auto& c : s)
            c = (char) std::tolower ((unsigned char) c);
        return s;
    }

    // Waits for the socket to be readable or writable; false when stopping.
    bool waitFor (int fd, short events) const
    {
        // Errors and timeouts alike just poll again; only stopping ends the wait with false.
        while (! stopping)
        {
            pollfd p { fd, events, 0 };
            const auto ready = ::poll (&p, 1, 20);

            if (ready > 0)
                return true;
        }

        return false;
    }

    void acceptLoop()
    {
        while (waitFor (listener, POLLIN))
        {
            const int client = ::accept (listener, nullptr, nullptr);

            // The connection thread closes its own socket on every path out of serve. A failed
            // accept is ignored and the loop polls again.
            if (client >= 0)
                connections.emplace_back ([this, client] { serve (client); ::close (client); });
        }
    }

    void serve (int client)
    {
        std::string raw;
        char buffer[2048];

        // Reads only up to the blank line ending the head; any body is not read. If stopping, a
        // peer close or a recv error comes first, nothing is recorded.
        while (raw.find ("\r\n\r\n") == std::string::npos)
        {
            if (! waitFor (client, POLLIN))
                return;

            const auto got = ::recv (client, buffer, sizeof (buffer), 0);

            if (got <= 0)
                return;

            // Counted before the head is complete, so waitForBytes sees bytes even from a client
            // that never sends a whole request.
            bytesRead += got;
            raw.append (buffer, (size_t) got);
        }

        const auto request = parse (raw.substr (0, raw.find ("\r\n\r\n")));
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Recorded before the handler runs, so a test can see the request while its reply is
            // still held or trickling.
            received.push_back (request);
        }
        arrived.notify_all();

        const auto reply = handler (request);

        if (reply.hold)
        {
            waitForHangUp (client);
            return;
        }

        if (! sendAll (client, reply.head))
            return;

        if (reply.bodyByteDelayMs <= 0)
        {
            sendAll (client, reply.body);
            return;
        }

        for (const char c : reply.body)
        {
            // hungUp is set only when a send fails while not stopping; a stop during the trickle
            // leaves it unchanged.
            if (stopping || ! sendAll (client, std::string (1, c)))
            {
                hungUp = hungUp || ! stopping;
                return;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (reply.bodyByteDelayMs));
        }
    }

    void waitForHangUp (int client)
    {
        char scratch[256];

        while (! stopping && ! heldEnded)
        {
            pollfd p { client, POLLIN, 0 };

            // A readable socket whose recv returns 0 or an error means the client closed; any data
            // it sends is read and dropped. If stopping or endHeld ends the loop, hungUp is not
            // set.
            if (::poll (&p, 1, 20) > 0 && ::recv (client, scratch, sizeof (scratch), 0) <= 0)
            {
                hungUp = true;
                return;
            }
        }
    }

    bool sendAll (int client, const std::string& bytes) const
    {
        size_t sent = 0;

        while (sent < bytes.size())
        {
            if (! waitFor (client, POLLOUT))
                return false;

            // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising
            // SIGPIPE, which would end the test process.
            const auto n = ::send (client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            sent += (size_t) n;
        }

        return true;
    }

    static Request parse (const std::string& head)
    {
        Request r;
        size_t lineStart = 0;
        bool first = true;

        // The `<=` lets the last line, which has no CRLF after the substr, be read; lineStart then
        // passes the size and the loop ends.
        while (lineStart <= head.size())
        {
            auto lineEnd = head.find ("\r\n", lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = head.size();

            const auto line = head.substr (lineStart, lineEnd - lineStart);

            if (first)
            {
                const auto space1 = line.find (' ');
                // The request line is split at its first two spaces: "GET /a?b=1 HTTP/1.1" gives
                // method GET, target /a?b=1 and path /a.
                const auto space2 = line.find (' ', space1 + 1);
                r.method = line.substr (0, space1);
                r.target = line.substr (space1 + 1, space2 - space1 - 1);
                r.path = r.target.substr (0, r.target.find ('?'));
                first = false;
            }
            else if (const auto colon = line.find (':'); colon != std::string::npos)
            {
                auto value = line.substr (colon + 1);
                // Only leading spaces after the colon are dropped; lines without a colon are
                // skipped.
                value.erase (0, value.find_first_not_of (' '));
                r.headers.emplace_back (line.substr (0, colon), value);
            }

            lineStart = lineEnd + 2;
        }

        return r;
    }

    Handler handler;
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<bool> hungUp { false };
    std::atomic<bool> heldEnded { false };
    std::atomic<long> bytesRead { 0 };
    std::thread acceptor;
    std::string boundHost;
    std::vector<std::thread> connections; // only the acceptor adds, only the destructor joins
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Request> received;
};
