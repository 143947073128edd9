#pragma once

// The viewer's proxy configuration: an HTTP or SOCKS 5 proxy for libcurl
// transfers, and a SOCKS 5 UDP relay (RFC 1928/1929) for circuit traffic,
// kept up over a TCP control connection. Configured on the main thread; the
// HTTP service thread only reads the web proxy through applyProxySettings.

#include "xehost.h"
#include "xeiosocket.h"

#include "xemutex.h"
#include "xesingleton.h"

#include <atomic>
#include <cstdint>
#include <string>

typedef void CURL;

// Results of startProxy and proxyHandshake.
constexpr std::int32_t SOCKS_OK = 0;
constexpr std::int32_t SOCKS_CONNECT_ERROR = -1;
constexpr std::int32_t SOCKS_NOT_PERMITTED = -2;
constexpr std::int32_t SOCKS_NOT_ACCEPTABLE = -3;
constexpr std::int32_t SOCKS_AUTH_FAIL = -4;
constexpr std::int32_t SOCKS_UDP_FWD_NOT_GRANTED = -5;
constexpr std::int32_t SOCKS_HOST_CONNECT_FAILED = -6;
constexpr std::int32_t SOCKS_INVALID_HOST = -7;

// Authentication methods and their protocol bytes.
constexpr std::int32_t METHOD_NOAUTH = 0x00;
constexpr std::int32_t METHOD_PASSWORD = 0x02;
constexpr std::uint8_t METHOD_UNACCEPTABLE = 0xFF;

class XeProxy : public XeSingleton<XeProxy>
{
    friend class XeSingleton<XeProxy>;

public:
    enum EProxyType : std::int32_t
    {
        PROXY_SOCKS5 = 0,
        PROXY_HTTP = 1
    };

    // Routes libcurl transfers through host; false (with a warning) for a
    // host without address or port.
    bool enableHTTPProxy(const XeHost& host, EProxyType type);
    void disableHTTPProxy();
    bool isHTTPProxyEnabled() const { return mHTTPProxyEnabled.load(); }

    void setAuthNone();
    // Both 1 to 255 bytes; otherwise false with a warning and nothing changes.
    bool setAuthPassword(const std::string& username, const std::string& password);
    std::int32_t getSelectedAuthMethod();
    std::string getSocksUsername();
    std::string getSocksPassword();

    // Opens the control connection to host and negotiates the UDP relay.
    std::int32_t startProxy(const XeHost& host);
    void stopProxy();
    std::int32_t proxyHandshake(const XeHost& proxy);

    // Configures a libcurl easy handle for the web proxy, when one is on.
    // Safe on any thread; never creates the proxy object.
    static void applyProxySettings(CURL* handle);

    static bool isUdpProxyEnabled() { return sUDPProxyEnabled; }
    XeHost getUdpRelay();

    // Stops the relay and deletes the proxy object, when there is one.
    static void cleanupClass();

private:
    XeProxy();
    ~XeProxy() override;
    void mustDeclareAsSingleton() override {}
    void initSingleton() override;

    std::atomic<bool> mHTTPProxyEnabled{false};
    XeMutex mProxyMutex;
    XeHost mUDPProxy;
    XeHost mTCPProxy;
    XeSocket::ptr_t mProxyControlChannel;
    XeHost mHTTPProxy;
    std::int32_t mProxyType = PROXY_SOCKS5;
    std::int32_t mAuthMethodSelected = METHOD_NOAUTH;
    std::string mSocksUsername;
    std::string mSocksPassword;

    // The relay the packet ring wraps datagrams for; invalid when none runs.
    static XeHost currentUdpRelay();

    static bool sUDPProxyEnabled;
    static std::atomic<XeProxy*> sInstance;
};
