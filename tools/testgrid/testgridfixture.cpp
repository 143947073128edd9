#include "testgridfixture.h"

#include "xeerror.h"
#include "xesdserialize.h"
#include "xesdxmlformatter.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testgrid
{
namespace
{
// Limit for the child's start-up line; it only runs out when the program
// is broken.
constexpr int STARTUP_LIMIT_MS = 30000;

// Reads lines from the descriptor until the start-up line; false when the
// child closed its output or the limit passed.
bool readStartupLine(int fd, std::uint16_t& udp_port, std::uint16_t& http_port)
{
    std::string pending;
    char buffer[512];
    while (true)
    {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, STARTUP_LIMIT_MS) <= 0)
        {
            return false;
        }
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
        {
            return false;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos)
        {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (parse_startup_line(line, udp_port, http_port))
            {
                return true;
            }
        }
    }
}
} // namespace

std::unique_ptr<TestGridFixture> TestGridFixture::startInProcess(TestGridOptions options)
{
    std::unique_ptr<TestGridFixture> fixture(new TestGridFixture());
    fixture->mGrid = std::make_unique<TestGrid>(std::move(options));
    if (!fixture->mGrid->start())
    {
        XE_WARNS("TestGrid") << "Test grid did not start: " << fixture->mGrid->error();
        return nullptr;
    }
    fixture->mUdpPort = fixture->mGrid->simulator().port();
    fixture->mHttpPort = fixture->mGrid->caps().port();
    return fixture;
}

std::unique_ptr<TestGridFixture> TestGridFixture::startChild(const std::vector<std::string>& arguments)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
    {
        return nullptr;
    }
    std::vector<std::string> args{TESTGRID_SERVER_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args)
    {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close(out[0]);
        ::close(out[1]);
        return nullptr;
    }
    if (child == 0)
    {
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::unique_ptr<TestGridFixture> fixture(new TestGridFixture());
    fixture->mChild = child;
    // Kept open while the child runs, so its last lines still have a reader.
    fixture->mOutput = out[0];
    const bool ready = readStartupLine(out[0], fixture->mUdpPort, fixture->mHttpPort);
    if (!ready)
    {
        XE_WARNS("TestGrid") << "testgrid_server printed no start-up line";
        fixture->stop();
        return nullptr;
    }
    return fixture;
}

TestGridFixture::~TestGridFixture()
{
    stop();
}

XeHost TestGridFixture::simulatorHost() const
{
    return XeHost(htonl(INADDR_LOOPBACK), mUdpPort);
}

std::string TestGridFixture::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(mHttpPort) + path;
}

bool TestGridFixture::queueEvent(const std::string& message, const XeSD& body)
{
    if (mGrid)
    {
        mGrid->caps().queueEvent(message, body);
        return true;
    }
    XeSD event = XeSD::newMap();
    event["message"] = message;
    event["body"] = body;
    return post_xml(mHttpPort, CapServer::EVENT_PATH, event) == 200;
}

bool TestGridFixture::stop(bool by_request)
{
    if (mGrid)
    {
        mGrid->stop();
        return true;
    }
    if (mChild <= 0)
    {
        return true;
    }
    if (!by_request || post_xml(mHttpPort, CapServer::STOP_PATH, XeSD(true)) != 200)
    {
        ::kill(mChild, SIGTERM);
    }
    int status = 0;
    while (::waitpid(mChild, &status, 0) < 0 && errno == EINTR)
    {
    }
    mChild = -1;
    ::close(mOutput);
    mOutput = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int post_xml(std::uint16_t port, const std::string& path, const XeSD& body, XeSD* reply)
{
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    try
    {
        asio::io_context context;
        asio::ip::tcp::socket socket(context);
        socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
        std::ostringstream text;
        XeSDXMLFormatter().format(body, text, XeSDFormatter::FORMAT_PLAIN);
        http::request<http::string_body> request(http::verb::post, path, 11);
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/xesd+xml");
        request.body() = text.str();
        request.prepare_payload();
        http::write(socket, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        if (reply != nullptr)
        {
            *reply = XeSD();
            std::istringstream in(response.body());
            if (!response.body().empty())
            {
                XeSDSerialize::deserialize(*reply, in, static_cast<std::int64_t>(response.body().size()));
            }
        }
        return static_cast<int>(response.result_int());
    }
    catch (const std::exception& error)
    {
        XE_INFOS("TestGrid") << "POST to " << path << " failed: " << error.what();
        return 0;
    }
}
} // namespace testgrid
