// SPDX-License-Identifier: MIT
// Connections by way of an HTTPS proxy.
#include "platform/linux/net/LinuxNetwork.h"
#include "platform/linux/net/ProxySettings.h"
#include "tests/linux-network/TestServer.h"
#include "tests/support/TestApplication.h"

#include <boost/asio/write.hpp>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>

namespace {

namespace asio = boost::asio;

using namespace platform::linux_;

class ProxyTest : public testing::Test {
protected:
    ~ProxyTest() override { unsetenv("https_proxy"); }

    /// The error's text, or the body when there is none, of a GET through `proxy`.
    static std::string getThrough(
        const std::string& proxy, const std::string& host = "server.example") {
        setenv("https_proxy", proxy.c_str(), 1);
        TestApplication application;
        LinuxNetwork network(application);
        std::promise<std::string> promise;
        network
            .dataTaskWithURL("https://" + host + ":8443/",
                [&](auto data, auto, auto error) {
                    promise.set_value(error ? error->localizedDescription : *data);
                })
            ->resume();
        auto future = promise.get_future();
        EXPECT_EQ(future.wait_for(patience), std::future_status::ready);
        return future.get();
    }

    static std::string address(const TestServer& server) {
        return "localhost:" + std::to_string(server.port());
    }

    /// A proxy and the server behind it in one, with a certificate for these names.
    static TcpScript proxyAndServer(const std::string& names, std::string* connect = nullptr) {
        CertificateRequest certificate;
        certificate.alternativeNames = names;
        const ServerContext context = serverContext(trustedIdentity(certificate));
        return [context, connect](TcpSocket& socket) {
            const std::string request = readRequest(socket);
            if (connect != nullptr) {
                *connect = request;
            }
            asio::write(socket, asio::buffer("HTTP/1.1 200 Connected\r\n\r\n", 26));
            TlsSocket tls(std::move(socket), *context);
            tls.handshake(asio::ssl::stream_base::server);
            sayOk(tls);
        };
    }

    /// A proxy that answers CONNECT with this text and hangs up.
    static TcpScript refusing(std::string answer) {
        return [answer](TcpSocket& socket) {
            readRequest(socket);
            asio::write(socket, asio::buffer(answer));
        };
    }
};

TEST_F(ProxyTest, ServerIsReachedThroughTheProxy) {
    std::string request;
    const TestServer server(proxyAndServer("DNS:server.example", &request));
    EXPECT_EQ(getThrough("http://us%40er:pass@" + address(server)), "ok");
    EXPECT_EQ(request,
        "CONNECT server.example:8443 HTTP/1.1\r\nHost: server.example:8443\r\n"
        "Proxy-Authorization: Basic dXNAZXI6cGFzcw==\r\n\r\n");
}

// Names that no name service here knows are reached this way, too.
TEST_F(ProxyTest, WildcardCoversOneLabelBelow) {
    const TestServer server(proxyAndServer("DNS:*.server.example"));
    EXPECT_EQ(getThrough(address(server), "a.server.example"), "ok");
    EXPECT_EQ(getThrough(address(server), "A-b.Server.Example"), "ok");
    EXPECT_EQ(getThrough(address(server), "b.a.server.example"),
        "certificate does not belong to b.a.server.example");
    EXPECT_EQ(getThrough(address(server)), "certificate does not belong to server.example");
}

TEST_F(ProxyTest, WildcardInsideALabelOrOfATopLevelCoversNothing) {
    for (const char* name : {"DNS:*.example", "DNS:s*r.server.example", "DNS:a.*.example"}) {
        const TestServer server(proxyAndServer(name));
        for (const char* host : {"server.example", "sar.server.example", "a.server.example"}) {
            EXPECT_EQ(getThrough(address(server), host),
                std::string("certificate does not belong to ") + host)
                << name;
        }
    }
}

TEST_F(ProxyTest, InternationalisedNameIsMatchedByItsAsciiForm) {
    const TestServer server(proxyAndServer("DNS:xn--bcher-kva.server.example"));
    EXPECT_EQ(getThrough(address(server), "b%C3%BCcher.server.example"), "ok");
}

TEST_F(ProxyTest, RefusalsAreToldInWords) {
    const std::string denied = "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n";
    {
        const TestServer proxy(refusing(denied));
        EXPECT_EQ(getThrough(address(proxy)),
            "the proxy localhost asked for a password, which the variable https_proxy must give");
        EXPECT_EQ(getThrough("http://user:wrong@" + address(proxy)),
            "the proxy localhost did not accept the user name and password in the variable "
            "https_proxy");
    }
    const TestServer proxy(refusing("HTTP/1.1 403 Forbidden\r\n\r\n"));
    EXPECT_EQ(getThrough(address(proxy)),
        "the proxy localhost does not connect to server.example: status 403 (Forbidden)");
}

TEST_F(ProxyTest, BytesBeforeTheEncryptionAreRefused) {
    const TestServer proxy(refusing("HTTP/1.1 200 OK\r\n\r\ninjected"));
    EXPECT_EQ(getThrough(address(proxy)), "the proxy localhost does not answer as a proxy does");
}

TEST_F(ProxyTest, ProxyThatIsNotThereIsNamed) {
    const std::string port = std::to_string(unusedPort());
    EXPECT_EQ(getThrough("localhost:" + port),
        "the proxy localhost refused the connection on port " + port);
}

TEST_F(ProxyTest, WrongSettingIsToldWithoutItsPassword) {
    EXPECT_EQ(getThrough("socks5://user:secret@host:1"),
        "the variable https_proxy must have the form http://HOST:PORT");
    EXPECT_EQ(getThrough("http://host:99999"),
        "the variable https_proxy is wrong: port 99999 does not exist, ports are 1 to 65535");
}

bool isProxied(const std::string& noProxy, const std::string& host, std::uint16_t port = 443) {
    const auto proxy = proxyFor({"http://proxy.example:3128", noProxy}, *parseHostName(host), port);
    return proxy && proxy->has_value();
}

TEST(NoProxyTest, NamesCoverThemselvesAndTheirSubdomains) {
    EXPECT_TRUE(isProxied("", "server.example"));
    EXPECT_FALSE(isProxied("server.example", "server.example"));
    EXPECT_FALSE(isProxied("other, Example", "server.EXAMPLE"));
    EXPECT_FALSE(isProxied(".example", "server.example"));
    EXPECT_FALSE(isProxied("*.example", "server.example"));
    EXPECT_TRUE(isProxied("ver.example", "server.example"));
    EXPECT_FALSE(isProxied("*", "server.example"));
}

TEST(NoProxyTest, PortsNarrowAnEntry) {
    EXPECT_FALSE(isProxied("server.example:8443", "server.example", 8443));
    EXPECT_TRUE(isProxied("server.example:8443", "server.example", 443));
    EXPECT_FALSE(isProxied("[2001:db8::1]:443", "[2001:db8::1]"));
}

TEST(NoProxyTest, AddressesAndNetworksAreExcepted) {
    EXPECT_FALSE(isProxied("192.0.2.7", "192.0.2.7"));
    EXPECT_FALSE(isProxied("192.0.2.0/24", "192.0.2.7"));
    EXPECT_TRUE(isProxied("192.0.2.0/29", "192.0.2.8"));
    EXPECT_FALSE(isProxied("2001:db8::/32", "[2001:db8:1::2]"));
    EXPECT_FALSE(isProxied("2001:DB8::1", "[2001:db8::1]"));
}

TEST(NoProxyTest, ThisComputerIsNeverProxied) {
    EXPECT_FALSE(isProxied("", "localhost"));
    EXPECT_FALSE(isProxied("", "127.1.2.3"));
    EXPECT_FALSE(isProxied("", "[::1]"));
}

} // namespace
