#include "testgridcapserver.h"

#include "xeerror.h"
#include "xesdserialize.h"
#include "xesdxmlformatter.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace testgrid
{
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace
{
std::string xmlOf(const XeSD& value)
{
    std::ostringstream out;
    XeSDXMLFormatter().format(value, out, XeSDFormatter::FORMAT_PLAIN);
    return out.str();
}

std::optional<XeSD> parseBody(const std::string& text)
{
    XeSD value;
    std::istringstream in(text);
    if (text.empty() || !XeSDSerialize::deserialize(value, in, static_cast<std::int64_t>(text.size())))
    {
        return std::nullopt;
    }
    return value;
}

// Formats the "ack" of a poll for the statistics.
std::string ackText(const XeSD& ack)
{
    return ack.isUndefined() ? std::string() : ack.toString();
}
} // namespace

class Session;

class CapServer::Impl
{
public:
    explicit Impl(CapServerOptions options) : mOptions(std::move(options)), mPort(mOptions.port) {}

    bool start();
    void stop();

    void accept();
    void handle(const std::shared_ptr<Session>& session, const http::request<http::string_body>& request);
    void forget(Session* session);

    // Event queue, all on the server's thread.
    void poll(const std::shared_ptr<Session>& session, const XeSD& body);
    void push(const std::string& message, const XeSD& body);
    void answerHeld(bool empty);
    XeSD takeBatch();
    XeSD emptyBatch() const;

    void seed(const std::shared_ptr<Session>& session, const XeSD& body);

    void updateWaiting()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStats.eventsWaiting = static_cast<std::uint32_t>(mPending.size() + mBatch.size());
    }

    CapServerOptions mOptions;
    asio::io_context mContext;
    std::optional<tcp::acceptor> mAcceptor;
    std::thread mThread;
    std::uint16_t mPort;
    bool mRunning = false;
    bool mShuttingDown = false;
    std::set<Session*> mSessions;

    std::deque<XeSD> mPending;
    std::vector<XeSD> mBatch;
    std::int32_t mBatchId = 0;
    std::int32_t mLastId = 0;
    std::shared_ptr<Session> mHeld;
    std::optional<asio::steady_timer> mHeldTimer;

    mutable std::mutex mMutex;
    CapServerStats mStats;
    std::function<void()> mStopHandler;
};

// One connection: reads requests one after another (keep-alive) and writes
// each answer; a poll's answer may come later, from the event queue.
class Session : public std::enable_shared_from_this<Session>
{
public:
    Session(tcp::socket socket, CapServer::Impl& server) : mSocket(std::move(socket)), mServer(server) {}

    void read()
    {
        if (mServer.mShuttingDown)
        {
            close();
            return;
        }
        mParser.emplace();
        mParser->body_limit(mServer.mOptions.bodyLimit);
        http::async_read(mSocket, mBuffer, *mParser,
                         [self = shared_from_this()](beast::error_code error, std::size_t)
                         {
                             if (error)
                             {
                                 if (error != http::error::end_of_stream && error != asio::error::operation_aborted)
                                 {
                                     std::lock_guard<std::mutex> lock(self->mServer.mMutex);
                                     ++self->mServer.mStats.badRequests;
                                 }
                                 self->close();
                                 return;
                             }
                             self->mRequest = self->mParser->release();
                             self->mServer.handle(self, self->mRequest);
                         });
    }

    void reply(http::status status, const std::string& body, bool close_after = false)
    {
        auto response = std::make_shared<http::response<http::string_body>>(status, mRequest.version());
        response->set(http::field::server, "testgrid");
        response->set(http::field::content_type, "application/xesd+xml");
        response->keep_alive(mRequest.keep_alive() && !close_after && !mServer.mShuttingDown);
        response->body() = body;
        response->prepare_payload();
        http::async_write(mSocket, *response,
                          [self = shared_from_this(), response](beast::error_code error, std::size_t)
                          {
                              if (error || !response->keep_alive())
                              {
                                  self->close();
                                  return;
                              }
                              self->read();
                          });
    }

    void close()
    {
        beast::error_code ignored;
        mSocket.shutdown(tcp::socket::shutdown_both, ignored);
        mSocket.close(ignored);
        mServer.forget(this);
    }

    tcp::socket& socket() { return mSocket; }

private:
    tcp::socket mSocket;
    CapServer::Impl& mServer;
    beast::flat_buffer mBuffer;
    std::optional<http::request_parser<http::string_body>> mParser;
    http::request<http::string_body> mRequest;
};

bool CapServer::Impl::start()
{
    if (mRunning)
    {
        return true;
    }
    mContext.restart();
    mShuttingDown = false;
    beast::error_code error;
    mAcceptor.emplace(mContext);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), mPort);
    mAcceptor->open(endpoint.protocol(), error);
    if (!error)
    {
        // A restart binds the port again while the old connections linger.
        mAcceptor->set_option(asio::socket_base::reuse_address(true), error);
        mAcceptor->bind(endpoint, error);
    }
    if (!error)
    {
        mAcceptor->listen(asio::socket_base::max_listen_connections, error);
    }
    if (error)
    {
        XE_WARNS("TestGrid") << "Cannot listen on 127.0.0.1:" << mPort << ": " << error.message();
        mAcceptor.reset();
        return false;
    }
    mPort = mAcceptor->local_endpoint().port();
    mRunning = true;
    accept();
    mThread = std::thread([this] { mContext.run(); });
    return true;
}

void CapServer::Impl::stop()
{
    if (!mRunning)
    {
        return;
    }
    asio::post(mContext,
               [this]
               {
                   mShuttingDown = true;
                   beast::error_code ignored;
                   mAcceptor->close(ignored);
                   if (mHeld)
                   {
                       mHeldTimer.reset();
                       auto held = std::move(mHeld);
                       held->reply(http::status::service_unavailable, std::string(), true);
                   }
                   // Idle keep-alive connections end now; one being written
                   // ends after its answer.
                   std::set<Session*> sessions = mSessions;
                   for (Session* session : sessions)
                   {
                       beast::error_code ignore;
                       session->socket().cancel(ignore);
                   }
               });
    mThread.join();
    mAcceptor.reset();
    mSessions.clear();
    mRunning = false;
}

void CapServer::Impl::accept()
{
    mAcceptor->async_accept(
        [this](beast::error_code error, tcp::socket socket)
        {
            if (error || mShuttingDown)
            {
                return;
            }
            auto session = std::make_shared<Session>(std::move(socket), *this);
            mSessions.insert(session.get());
            session->read();
            accept();
        });
}

void CapServer::Impl::forget(Session* session)
{
    mSessions.erase(session);
}

void CapServer::Impl::handle(const std::shared_ptr<Session>& session, const http::request<http::string_body>& request)
{
    const std::string target(request.target());
    const bool post = request.method() == http::verb::post;
    if (post && target == CapServer::STOP_PATH)
    {
        session->reply(http::status::ok, xmlOf(XeSD(true)), true);
        if (mStopHandler)
        {
            mStopHandler();
        }
        return;
    }
    if (target != CapServer::SEED_PATH && target != CapServer::EVENT_QUEUE_PATH && target != CapServer::EVENT_PATH)
    {
        session->reply(http::status::not_found, std::string());
        return;
    }
    const std::optional<XeSD> body = post ? parseBody(request.body()) : std::nullopt;
    if (!body)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mStats.badRequests;
        }
        session->reply(post ? http::status::bad_request : http::status::method_not_allowed, std::string());
        return;
    }
    if (target == CapServer::SEED_PATH)
    {
        seed(session, *body);
    }
    else if (target == CapServer::EVENT_QUEUE_PATH)
    {
        poll(session, *body);
    }
    else
    {
        push(body->at("message").toString(), body->at("body"));
        session->reply(http::status::ok, xmlOf(XeSD(true)));
    }
}

void CapServer::Impl::seed(const std::shared_ptr<Session>& session, const XeSD& body)
{
    if (!body.isArray())
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mStats.badRequests;
        session->reply(http::status::bad_request, std::string());
        return;
    }
    std::map<std::string, std::string> granted = mOptions.capabilities;
    granted["EventQueueGet"] = "http://127.0.0.1:" + std::to_string(mPort) + CapServer::EVENT_QUEUE_PATH;
    XeSD answer = XeSD::newMap();
    std::vector<std::string> names;
    for (auto it = body.arrayBegin(); it != body.arrayEnd(); ++it)
    {
        const std::string name = it->toString();
        names.push_back(name);
        const auto found = granted.find(name);
        if (found != granted.end())
        {
            answer[name] = found->second;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mStats.seedRequests;
        mStats.lastSeedNames = names;
    }
    session->reply(http::status::ok, xmlOf(answer));
}

void CapServer::Impl::poll(const std::shared_ptr<Session>& session, const XeSD& body)
{
    const XeSD ack = body.get("ack");
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mStats.polls;
        mStats.lastAck = ackText(ack);
    }
    if (body.at("done").toBoolean())
    {
        // The viewer is leaving: end its poll.
        session->reply(http::status::not_found, std::string());
        return;
    }
    if (mBatchId != 0 && ack.isInteger() && ack.toInteger() == mBatchId)
    {
        mBatch.clear();
        mBatchId = 0;
        updateWaiting();
    }
    // A newer poll replaces one still held (a viewer that started over).
    answerHeld(true);
    if (mBatchId != 0 || !mPending.empty())
    {
        session->reply(http::status::ok, xmlOf(takeBatch()));
        return;
    }
    mHeld = session;
    mHeldTimer.emplace(mContext, std::chrono::milliseconds(static_cast<int>(mOptions.eventQueueTimeout * 1000.f)));
    mHeldTimer->async_wait(
        [this, session](beast::error_code error)
        {
            if (!error && mHeld == session)
            {
                answerHeld(true);
            }
        });
}

void CapServer::Impl::push(const std::string& message, const XeSD& body)
{
    XeSD event = XeSD::newMap();
    event["message"] = message;
    event["body"] = body;
    mPending.push_back(event);
    updateWaiting();
    answerHeld(false);
}

void CapServer::Impl::answerHeld(bool empty)
{
    if (!mHeld)
    {
        return;
    }
    mHeldTimer.reset();
    auto held = std::move(mHeld);
    mHeld.reset();
    if (!empty || mBatchId != 0 || !mPending.empty())
    {
        held->reply(http::status::ok, xmlOf(takeBatch()));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mStats.emptyReplies;
    }
    held->reply(http::status::ok, xmlOf(emptyBatch()));
}

XeSD CapServer::Impl::takeBatch()
{
    if (mBatchId == 0)
    {
        mBatch.assign(mPending.begin(), mPending.end());
        mPending.clear();
        mBatchId = ++mLastId;
    }
    XeSD reply = XeSD::newMap();
    reply["id"] = mBatchId;
    reply["events"] = XeSD::newArray();
    for (const XeSD& event : mBatch)
    {
        reply["events"].pushBack(event);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    ++mStats.batchesSent;
    return reply;
}

XeSD CapServer::Impl::emptyBatch() const
{
    XeSD reply = XeSD::newMap();
    reply["id"] = mLastId;
    reply["events"] = XeSD::newArray();
    return reply;
}

CapServer::CapServer(CapServerOptions options) : mImpl(std::make_unique<Impl>(std::move(options))) {}

CapServer::~CapServer()
{
    stop();
}

bool CapServer::start()
{
    return mImpl->start();
}

void CapServer::stop()
{
    mImpl->stop();
}

bool CapServer::running() const
{
    return mImpl->mRunning;
}

std::uint16_t CapServer::port() const
{
    return mImpl->mPort;
}

std::string CapServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(mImpl->mPort) + path;
}

void CapServer::queueEvent(const std::string& message, const XeSD& body)
{
    if (!mImpl->mRunning)
    {
        mImpl->push(message, body);
        return;
    }
    asio::post(mImpl->mContext, [impl = mImpl.get(), message, body] { impl->push(message, body); });
}

CapServerStats CapServer::stats() const
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    return mImpl->mStats;
}

void CapServer::setStopRequestHandler(std::function<void()> handler)
{
    mImpl->mStopHandler = std::move(handler);
}
} // namespace testgrid
