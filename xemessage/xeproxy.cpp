#include "xeproxy.h"

#include "xeudprelay.h"

#include "httpoprequest.h"
#include "xehttp.h"

#include "xeapr.h"
#include "xeerror.h"
#include "xetimer.h"

#include <curl/curl.h>

#include <cstring>
#include <vector>

bool XeProxy::sUDPProxyEnabled = false;
std::atomic<XeProxy*> XeProxy::sInstance{nullptr};

namespace
{
constexpr std::size_t SOCKS_AUTH_MAX = 255;
// How long each handshake step waits for the server's answer.
constexpr std::int32_t kHandshakeTimeoutUsecs = 100000;

constexpr std::uint8_t SOCKS_VERSION = 0x05;
constexpr std::uint8_t SOCKS_AUTH_VERSION = 0x01;
constexpr std::uint8_t COMMAND_UDP_ASSOCIATE = 0x03;
constexpr std::uint8_t ADDRESS_IPV4 = 0x01;

std::string aprErrorText(apr_status_t status)
{
    char buf[256];
    return apr_strerror(status, buf, sizeof(buf));
}

// Sends the request and reads exactly the reply's length; 0 on success.
apr_status_t tcp_blocking_handshake(const XeSocket::ptr_t& handle, const char* dataout, apr_size_t outlen,
                                    char* datain, apr_size_t maxinlen)
{
    apr_socket_t* apr_socket = handle->getSocket();
    handle->setBlocking(kHandshakeTimeoutUsecs);

    apr_size_t expected_len = outlen;
    apr_status_t rv = apr_socket_send(apr_socket, dataout, &outlen);
    if (rv != APR_SUCCESS)
    {
        XE_WARNS("Proxy") << "Error sending data to proxy control channel, status: " << rv << " "
                          << aprErrorText(rv);
        xe_apr_warn_status(rv);
    }
    else if (expected_len != outlen)
    {
        XE_WARNS("Proxy") << "Incorrect data length sent. Expected: " << expected_len << " Sent: " << outlen;
        rv = -1;
    }

    sleep_milliseconds(1);

    if (rv == APR_SUCCESS)
    {
        expected_len = maxinlen;
        rv = apr_socket_recv(apr_socket, datain, &maxinlen);
        if (rv != APR_SUCCESS)
        {
            XE_WARNS("Proxy") << "Error receiving data from proxy control channel, status: " << rv << " "
                              << aprErrorText(rv);
            xe_apr_warn_status(rv);
        }
        else if (expected_len != maxinlen)
        {
            XE_WARNS("Proxy") << "Incorrect data length received. Expected: " << expected_len
                              << " Received: " << maxinlen;
            rv = -1;
        }
    }
    handle->setNonBlocking();
    return rv;
}

void tcp_close_channel(XeSocket::ptr_t* handle_ptr)
{
    XE_DEBUGS("Proxy") << "Resetting proxy XeSocket handle, use_count == " << handle_ptr->use_count();
    handle_ptr->reset();
}

// Opens a TCP connection to host; null when it cannot be made.
XeSocket::ptr_t tcp_open_channel(const XeHost& host)
{
    XeSocket::ptr_t socket = XeSocket::create(nullptr, XeSocket::STREAM_TCP);
    if (socket && !socket->blockingConnect(host))
    {
        tcp_close_channel(&socket);
    }
    return socket;
}
} // namespace

XeProxy::XeProxy() = default;

XeHost XeProxy::currentUdpRelay()
{
    XeProxy* proxy = sInstance.load();
    return proxy && isUdpProxyEnabled() ? proxy->getUdpRelay() : XeHost();
}

void XeProxy::initSingleton()
{
    sInstance = this;
    // Requests of the HTTP service ask for these settings through the hook.
    XeCore::setProxySettingsHook(&XeProxy::applyProxySettings);
    // The packet ring wraps and unwraps datagrams while the UDP relay runs.
    XeUDPRelay::install(&XeProxy::isUdpProxyEnabled, &XeProxy::currentUdpRelay);
}

XeProxy::~XeProxy()
{
    if (xe_apr_is_ready())
    {
        stopProxy();
        disableHTTPProxy();
    }
    XeCore::setProxySettingsHook(nullptr);
    XeUDPRelay::install(nullptr, nullptr);
    sInstance = nullptr;
}

bool XeProxy::enableHTTPProxy(const XeHost& host, EProxyType type)
{
    if (!host.isValid())
    {
        XE_WARNS("Proxy") << "Invalid SOCKS 5 Server";
        return false;
    }
    XeMutexLock lock(&mProxyMutex);
    mHTTPProxy = host;
    mProxyType = type;
    mHTTPProxyEnabled = true;
    return true;
}

void XeProxy::disableHTTPProxy()
{
    XeMutexLock lock(&mProxyMutex);
    mHTTPProxyEnabled = false;
}

void XeProxy::setAuthNone()
{
    XeMutexLock lock(&mProxyMutex);
    mAuthMethodSelected = METHOD_NOAUTH;
}

bool XeProxy::setAuthPassword(const std::string& username, const std::string& password)
{
    if (username.empty() || password.empty() || username.size() > SOCKS_AUTH_MAX ||
        password.size() > SOCKS_AUTH_MAX)
    {
        XE_WARNS("Proxy") << "Invalid SOCKS 5 password or username length.";
        return false;
    }
    XeMutexLock lock(&mProxyMutex);
    mAuthMethodSelected = METHOD_PASSWORD;
    mSocksUsername = username;
    mSocksPassword = password;
    return true;
}

std::int32_t XeProxy::getSelectedAuthMethod()
{
    XeMutexLock lock(&mProxyMutex);
    return mAuthMethodSelected;
}

std::string XeProxy::getSocksUsername()
{
    XeMutexLock lock(&mProxyMutex);
    return mSocksUsername;
}

std::string XeProxy::getSocksPassword()
{
    XeMutexLock lock(&mProxyMutex);
    return mSocksPassword;
}

XeHost XeProxy::getUdpRelay()
{
    XeMutexLock lock(&mProxyMutex);
    return XeHost(mUDPProxy.getAddress(), mUDPProxy.getPort());
}

std::int32_t XeProxy::startProxy(const XeHost& host)
{
    if (!host.isValid())
    {
        return SOCKS_INVALID_HOST;
    }
    {
        XeMutexLock lock(&mProxyMutex);
        mTCPProxy = host;
    }
    stopProxy();
    XeSocket::ptr_t channel = tcp_open_channel(host);
    {
        XeMutexLock lock(&mProxyMutex);
        mProxyControlChannel = channel;
    }
    channel.reset();
    if (!mProxyControlChannel)
    {
        return SOCKS_HOST_CONNECT_FAILED;
    }
    const std::int32_t status = proxyHandshake(host);
    if (status != SOCKS_OK)
    {
        stopProxy();
    }
    else
    {
        sUDPProxyEnabled = true;
    }
    return status;
}

void XeProxy::stopProxy()
{
    sUDPProxyEnabled = false;
    XeMutexLock lock(&mProxyMutex);
    if (mProxyType == PROXY_SOCKS5)
    {
        mHTTPProxyEnabled = false;
    }
    if (mProxyControlChannel)
    {
        tcp_close_channel(&mProxyControlChannel);
    }
}

std::int32_t XeProxy::proxyHandshake(const XeHost& proxy)
{
    const std::int32_t method = getSelectedAuthMethod();
    XeSocket::ptr_t channel;
    {
        XeMutexLock lock(&mProxyMutex);
        channel = mProxyControlChannel;
    }
    if (!channel)
    {
        return SOCKS_CONNECT_ERROR;
    }

    // Method selection: version, one method, the method.
    const char method_request[3] = {SOCKS_VERSION, 0x01, static_cast<char>(method)};
    unsigned char method_reply[2] = {};
    apr_status_t result = tcp_blocking_handshake(channel, method_request, sizeof(method_request),
                                                 reinterpret_cast<char*>(method_reply), sizeof(method_reply));
    if (result != APR_SUCCESS)
    {
        XE_WARNS("Proxy") << "SOCKS authentication request failed, error on TCP control channel : " << result;
        stopProxy();
        return SOCKS_CONNECT_ERROR;
    }
    if (method_reply[1] == METHOD_UNACCEPTABLE)
    {
        XE_WARNS("Proxy") << "SOCKS 5 server refused all our authentication methods.";
        stopProxy();
        return SOCKS_NOT_ACCEPTABLE;
    }

    if (method_reply[1] == METHOD_PASSWORD)
    {
        const std::string user = getSocksUsername();
        const std::string pass = getSocksPassword();
        std::vector<char> auth;
        auth.reserve(3 + user.size() + pass.size());
        auth.push_back(SOCKS_AUTH_VERSION);
        auth.push_back(static_cast<char>(user.size()));
        auth.insert(auth.end(), user.begin(), user.end());
        auth.push_back(static_cast<char>(pass.size()));
        auth.insert(auth.end(), pass.begin(), pass.end());
        unsigned char auth_reply[2] = {};
        result = tcp_blocking_handshake(channel, auth.data(), auth.size(), reinterpret_cast<char*>(auth_reply),
                                        sizeof(auth_reply));
        // The request held the password: do not leave it in freed memory.
        std::memset(auth.data(), 0, auth.size());
        if (result != APR_SUCCESS)
        {
            XE_WARNS("Proxy") << "SOCKS authentication failed, error on TCP control channel : " << result;
            stopProxy();
            return SOCKS_CONNECT_ERROR;
        }
        if (auth_reply[1] != 0)
        {
            XE_WARNS("Proxy") << "SOCKS authentication failed";
            stopProxy();
            return SOCKS_AUTH_FAIL;
        }
    }

    // UDP ASSOCIATE for any local address and port.
    const char connect_request[10] = {SOCKS_VERSION, COMMAND_UDP_ASSOCIATE, 0x00, ADDRESS_IPV4, 0, 0, 0, 0, 0, 0};
    unsigned char connect_reply[10] = {};
    result = tcp_blocking_handshake(channel, connect_request, sizeof(connect_request),
                                    reinterpret_cast<char*>(connect_reply), sizeof(connect_reply));
    if (result != APR_SUCCESS)
    {
        XE_WARNS("Proxy") << "SOCKS connect request failed, error on TCP control channel : " << result;
        stopProxy();
        return SOCKS_CONNECT_ERROR;
    }
    if (connect_reply[1] != 0)
    {
        XE_WARNS("Proxy") << "Connection to SOCKS 5 server failed, UDP forward request not granted";
        stopProxy();
        return SOCKS_UDP_FWD_NOT_GRANTED;
    }

    const std::uint32_t relay_port = (static_cast<std::uint32_t>(connect_reply[8]) << 8) | connect_reply[9];
    XeHost relay;
    {
        XeMutexLock lock(&mProxyMutex);
        mUDPProxy.set(proxy.getAddress(), relay_port);
        relay = XeHost(mUDPProxy.getAddress(), mUDPProxy.getPort());
    }
    XE_INFOS("Proxy") << "SOCKS 5 UDP proxy connected on " << relay;
    return SOCKS_OK;
}

void XeProxy::applyProxySettings(CURL* handle)
{
    XeProxy* proxy = sInstance.load();
    if (!proxy || !proxy->mHTTPProxyEnabled.load())
    {
        return;
    }
    XeMutexLock lock(&proxy->mProxyMutex);
    if (!proxy->mHTTPProxyEnabled.load())
    {
        return;
    }
    using XeCore::XeHttp::check_curl_code;
    const std::string address = proxy->mHTTPProxy.getIPText();
    check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXY, address.c_str()), CURLOPT_PROXY);
    check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy->mHTTPProxy.getPort())),
                    CURLOPT_PROXYPORT);
    if (proxy->mProxyType != PROXY_SOCKS5)
    {
        check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)),
                        CURLOPT_PROXYTYPE);
    }
    else
    {
        check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5)),
                        CURLOPT_PROXYTYPE);
        if (proxy->mAuthMethodSelected == METHOD_PASSWORD)
        {
            const std::string auth = proxy->mSocksUsername + ":" + proxy->mSocksPassword;
            check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, auth.c_str()), CURLOPT_PROXYUSERPWD);
        }
    }
}

void XeProxy::cleanupClass()
{
    if (isInitialized())
    {
        getInstance()->stopProxy();
        deleteSingleton();
    }
}
