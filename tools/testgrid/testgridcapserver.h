#pragma once

// The HTTP side of the test grid: a small HTTP/1.1 server on 127.0.0.1 that
// serves the capabilities a region hands out. The seed capability answers
// the POSTed list of capability names with a map of the granted ones to
// their URLs; the event queue is a long poll that holds each request until
// an event is queued or its timeout passes, and answers with a batch that
// carries an "id" the next request acknowledges as "ack". A batch stays
// outstanding (and is sent again) until it is acknowledged, so events
// survive a lost reply and a restart of the server.

#include "xesd.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testgrid
{
struct CapServerOptions
{
    // 0: the system's choice (kept for a restart).
    std::uint16_t port = 0;
    // How long an idle poll is held before it gets an empty batch.
    float eventQueueTimeout = 30.f;
    // Further capabilities the seed grants: name -> URL.
    std::map<std::string, std::string> capabilities;
    // Largest request body taken.
    std::uint64_t bodyLimit = 1 << 20;
};

struct CapServerStats
{
    std::uint32_t seedRequests = 0;
    std::uint32_t polls = 0;
    std::uint32_t emptyReplies = 0;
    std::uint32_t batchesSent = 0;
    std::uint32_t badRequests = 0;
    // Events queued and not yet in an acknowledged batch.
    std::uint32_t eventsWaiting = 0;
    // The names the last seed request asked for.
    std::vector<std::string> lastSeedNames;
    // The "ack" of the last poll as text ("" when undefined).
    std::string lastAck;
};

class CapServer
{
public:
    static constexpr const char* SEED_PATH = "/cap/seed";
    static constexpr const char* EVENT_QUEUE_PATH = "/cap/event-queue";
    static constexpr const char* STOP_PATH = "/testgrid/stop";
    static constexpr const char* EVENT_PATH = "/testgrid/event";

    explicit CapServer(CapServerOptions options);
    ~CapServer();
    CapServer(const CapServer&) = delete;
    CapServer& operator=(const CapServer&) = delete;

    // Listens (again, on the same port after a stop); false when the port
    // cannot be bound.
    bool start();
    // Answers a held poll with 503 so that the viewer retries, then closes
    // every connection. The event queue keeps its state for a restart.
    void stop();
    bool running() const;

    std::uint16_t port() const;
    std::string url(const std::string& path) const;
    std::string seedUrl() const { return url(SEED_PATH); }
    std::string eventQueueUrl() const { return url(EVENT_QUEUE_PATH); }

    // Queues an event {"message": name, "body": body}; a held poll gets it.
    void queueEvent(const std::string& message, const XeSD& body);
    CapServerStats stats() const;

    // Called on the server's thread when a stop request ("/testgrid/stop")
    // arrived; the program's main waits for it.
    void setStopRequestHandler(std::function<void()> handler);

    class Impl;

private:
    std::unique_ptr<Impl> mImpl;
};
} // namespace testgrid
