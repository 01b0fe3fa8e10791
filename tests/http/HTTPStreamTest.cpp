#include "http/HTTPStream.h"
#include "http/ConnectionTable.h"
#include "http/NetworkThread.h"

#include "common/TestSupport.h"
#include "fakes/http/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QThread>

#include <atomic>
#include <future>

namespace {

void onNetworkThread(const std::function<void()> &fn)
{
    std::promise<void> ran;
    NetworkThread::post([&] {
        fn();
        ran.set_value();
    });
    ran.get_future().wait();
}

// Drives one exchange on the network thread and collects what it reports.
class StreamProbe
{
public:
    struct Result
    {
        QList<int> events;
        QByteArray body;
        int status = 0;
        QByteArray statusLine;
        StreamError error;
        quint64 bodyBytesWritten = 0;
        bool released = false;
    };

    explicit StreamProbe(HTTPMessage message, std::unique_ptr<BodySource> body = nullptr,
                         std::function<void(HTTPStream &)> configure = {})
    {
        onNetworkThread([&] {
            m_stream = new HTTPStream(std::move(message), std::move(body));
            if (configure)
                configure(*m_stream);
            m_stream->setClient([this](HTTPStream::Event event) { onEvent(event); });
            m_stream->schedule();
            m_stream->open();
        });
    }

    ~StreamProbe()
    {
        onNetworkThread([this] { delete m_stream; });
    }

    Result wait()
    {
        EXPECT_TRUE(TestSupport::waitUntil([this] { return m_ended.load(); }, 10000));
        QMutexLocker lock(&m_mutex);
        return m_result;
    }

private:
    void onEvent(HTTPStream::Event event)
    {
        QMutexLocker lock(&m_mutex);
        m_result.events.append(event);
        if (event == HTTPStream::HasBytesAvailable) {
            char buffer[1000];
            const qint64 n = m_stream->read(buffer, sizeof buffer);
            if (n > 0)
                m_result.body.append(buffer, n);
        }
        if (const HTTPResponseHead *head = m_stream->responseHead()) {
            m_result.status = head->statusCode();
            m_result.statusLine = head->statusLine();
        }
        if (event == HTTPStream::ErrorOccurred || event == HTTPStream::EndEncountered) {
            m_result.error = m_stream->error();
            m_result.bodyBytesWritten = m_stream->requestBodyBytesWritten();
            m_result.released = m_stream->didReleaseConnection();
            m_ended = true;
        }
    }

    HTTPStream *m_stream = nullptr;
    QMutex m_mutex;
    Result m_result;
    std::atomic<bool> m_ended = false;
};

HTTPMessage get(const QUrl &url, const QByteArray &method = "GET")
{
    return *HTTPMessage::create(method, url, "HTTP/1.1");
}

StreamProbe::Result fetch(const QUrl &url, int streamId = -1)
{
    StreamProbe probe(get(url), nullptr,
                      [streamId](HTTPStream &s) { s.setPersistentStreamId(streamId); });
    return probe.wait();
}

TEST(HTTPStreamTest, MessagesRefuseBadTargetsAndInjectedHeaders)
{
    EXPECT_FALSE(HTTPMessage::create("GET", QUrl("ftp://host/x"), "HTTP/1.1"));
    EXPECT_FALSE(HTTPMessage::create("GET", QUrl("/relative"), "HTTP/1.1"));
    EXPECT_FALSE(HTTPMessage::create("G T", QUrl("http://host/"), "HTTP/1.1"));
    EXPECT_FALSE(HTTPMessage::create("GET", QUrl("http:///path"), "HTTP/1.1"));
    HTTPMessage message = get(QUrl("http://user:secret@Host:8080/a%20b?q=1#frag"));
    EXPECT_FALSE(message.setHeader("X-Evil", "a\r\nInjected: yes"));
    EXPECT_FALSE(message.setHeader("Bad Name", "x"));
    EXPECT_TRUE(message.setHeader("Accept", "one"));
    EXPECT_TRUE(message.setHeader("accept", "two"));
    const QByteArray head = message.serializedHead(false);
    EXPECT_EQ(head, "GET /a%20b?q=1 HTTP/1.1\r\nHost: host:8080\r\naccept: two\r\n\r\n");
    EXPECT_TRUE(message.serializedHead(true).startsWith("GET http://host:8080/a%20b?q=1 HTTP/1.1"));
    EXPECT_FALSE(head.contains("secret"));
}

TEST(HTTPStreamTest, ReadsLengthChunkedAndCloseDelimitedBodies)
{
    FakeHttpServer server;
    const QByteArray text = QByteArray("0123456789abcdef").repeated(300);
    server.setReply("/length", FakeReply::ok(text));
    FakeReply chunked = FakeReply::ok(text);
    chunked.framing = FakeReply::Framing::Chunked;
    chunked.chunkSize = 333;
    server.setReply("/chunked", chunked);
    FakeReply closing = FakeReply::ok(text);
    closing.framing = FakeReply::Framing::Close;
    server.setReply("/close", closing);

    for (const char *path : {"/length", "/chunked", "/close"}) {
        const StreamProbe::Result result = fetch(server.url(path));
        EXPECT_TRUE(result.error.isNull()) << path << result.error.text.toStdString();
        EXPECT_EQ(result.status, 200) << path;
        EXPECT_EQ(result.statusLine, "HTTP/1.1 200 OK") << path;
        EXPECT_EQ(result.body, text) << path;
        ASSERT_GE(result.events.size(), 3) << path;
        EXPECT_EQ(result.events.first(), HTTPStream::OpenCompleted) << path;
        EXPECT_EQ(result.events.last(), HTTPStream::EndEncountered) << path;
        EXPECT_EQ(result.events.count(HTTPStream::EndEncountered), 1) << path;
    }
    EXPECT_EQ(server.lastRequest().header("Host"),
              "127.0.0.1:" + QByteArray::number(server.port()));
}

TEST(HTTPStreamTest, ErrorsAreClassifiedByMeaning)
{
    FakeHttpServer server;
    FakeReply cut = FakeReply::ok(QByteArray(5000, 'x'));
    cut.closeAfterBodyBytes = 100;
    server.setReply("/cut", cut);
    FakeReply garbage;
    garbage.raw = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd";
    server.setReply("/garbage", garbage);
    FakeReply silentClose;
    silentClose.closeWithoutAnswer = true;
    server.setReply("/hangup", silentClose);

    EXPECT_EQ(fetch(server.url("/cut")).error.kind, StreamError::Kind::ConnectionLost);
    EXPECT_EQ(fetch(server.url("/garbage")).error.kind, StreamError::Kind::BadServerResponse);
    EXPECT_EQ(fetch(server.url("/hangup")).error.kind, StreamError::Kind::ConnectionLost);

    QUrl refused = server.url("/");
    {
        FakeHttpServer gone;
        refused.setPort(gone.port());
    }
    const StreamProbe::Result result = fetch(refused);
    EXPECT_EQ(result.error.kind, StreamError::Kind::CannotConnect);
    EXPECT_EQ(result.events, QList<int>{HTTPStream::ErrorOccurred});
}

TEST(HTTPStreamTest, SocketsAreReusedOnlyAfterCleanKeptAliveResponses)
{
    FakeHttpServer server;
    server.setReply("/keep", FakeReply::ok("kept"));
    FakeReply closing = FakeReply::ok("closing");
    closing.closeAfter = true;
    server.setReply("/close", closing);
    FakeReply untilEnd = FakeReply::ok("until end");
    untilEnd.framing = FakeReply::Framing::Close;
    server.setReply("/eof", untilEnd);

    EXPECT_TRUE(fetch(server.url("/keep"), 7).released);
    EXPECT_TRUE(fetch(server.url("/keep"), 7).released);
    EXPECT_EQ(server.connectionCount(), 1);
    // Another id never borrows the socket.
    EXPECT_EQ(fetch(server.url("/keep"), 8).body, "kept");
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_FALSE(fetch(server.url("/close"), 7).released);
    EXPECT_EQ(fetch(server.url("/keep"), 7).body, "kept");
    EXPECT_EQ(server.connectionCount(), 3);
    EXPECT_FALSE(fetch(server.url("/eof"), 7).released);
    EXPECT_EQ(fetch(server.url("/keep"), 7).body, "kept");
    EXPECT_EQ(server.connectionCount(), 4);
    // Without an id nothing is kept.
    EXPECT_FALSE(fetch(server.url("/keep")).released);
    onNetworkThread([] {
        ConnectionTable::instance().forget(7);
        ConnectionTable::instance().forget(8);
    });
}

TEST(HTTPStreamTest, IdleSocketClosedByTheServerIsNotReused)
{
    FakeHttpServer server;
    server.setIdleCloseMs(50);
    server.setReply("/keep", FakeReply::ok("kept"));
    EXPECT_TRUE(fetch(server.url("/keep"), 3).released);
    TestSupport::processEventsFor(300);
    int idle = -1;
    onNetworkThread([&] { idle = ConnectionTable::instance().idleCount(); });
    EXPECT_EQ(idle, 0);
    EXPECT_EQ(fetch(server.url("/keep"), 3).body, "kept");
    EXPECT_EQ(server.connectionCount(), 2);
    onNetworkThread([] { ConnectionTable::instance().forget(3); });
}

TEST(HTTPStreamTest, UploadsTheBodyInPiecesAndCountsIt)
{
    FakeHttpServer server;
    server.setReply("/upload", FakeReply::ok("thanks"));
    QByteArray payload(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    HTTPMessage message = get(server.url("/upload"), "POST");
    message.setHeader("Content-Length", QByteArray::number(payload.size()));
    StreamProbe probe(std::move(message), std::make_unique<DataBodySource>(payload));
    const StreamProbe::Result result = probe.wait();
    EXPECT_TRUE(result.error.isNull());
    EXPECT_EQ(result.body, "thanks");
    EXPECT_EQ(result.bodyBytesWritten, quint64(payload.size()));
    EXPECT_EQ(server.lastRequest().body, payload);

    // Without a length the body goes chunked.
    StreamProbe chunked(get(server.url("/upload"), "PUT"),
                        std::make_unique<DataBodySource>("piece by piece"));
    EXPECT_EQ(chunked.wait().body, "thanks");
    EXPECT_EQ(server.lastRequest().header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(server.lastRequest().body, "piece by piece");

    // A body shorter than announced is an error, never a silent hang.
    HTTPMessage shortBody = get(server.url("/upload"), "POST");
    shortBody.setHeader("Content-Length", "100");
    StreamProbe shortProbe(std::move(shortBody), std::make_unique<DataBodySource>("tiny"));
    EXPECT_EQ(shortProbe.wait().error.kind, StreamError::Kind::BodyReadFailed);
}

TEST(HTTPStreamTest, TlsValidatesCertificatesUnlessToldNotTo)
{
    FakeHttpServer trusted(FakeHttpServer::Tls::Trusted);
    trusted.setReply("/secure", FakeReply::ok("secret"));
    const StreamProbe::Result ok = fetch(trusted.url("/secure"));
    EXPECT_TRUE(ok.error.isNull()) << ok.error.text.toStdString();
    EXPECT_EQ(ok.body, "secret");

    FakeHttpServer selfSigned(FakeHttpServer::Tls::SelfSigned);
    selfSigned.setReply("/secure", FakeReply::ok("secret"));
    EXPECT_EQ(fetch(selfSigned.url("/secure")).error.kind, StreamError::Kind::Tls);
    StreamProbe lenient(get(selfSigned.url("/secure")), nullptr, [](HTTPStream &s) {
        TlsSettings settings;
        settings.validatesCertificateChain = false;
        s.setTlsSettings(settings);
    });
    EXPECT_EQ(lenient.wait().body, "secret");
}

TEST(HTTPStreamTest, HttpProxyGetsAbsoluteFormAndTunnelsHttps)
{
    FakeHttpServer proxy;
    proxy.setReply("/via-proxy", FakeReply::ok("proxied"));
    StreamProbe plain(get(QUrl("http://origin.invalid/via-proxy")), nullptr,
                      [&](HTTPStream &s) { s.setHttpProxy("127.0.0.1", proxy.port()); });
    EXPECT_EQ(plain.wait().body, "proxied");
    EXPECT_EQ(proxy.lastRequest().target, "http://origin.invalid/via-proxy");

    HTTPMessage secure = get(QUrl("https://127.0.0.1:9/via-proxy"));
    secure.setHeader("Proxy-Authorization", "Basic cHJveHk6cGFzcw==");
    StreamProbe tunnelled(std::move(secure), nullptr,
                          [&](HTTPStream &s) { s.setHttpProxy("127.0.0.1", proxy.port()); });
    const StreamProbe::Result result = tunnelled.wait();
    EXPECT_TRUE(result.error.isNull()) << result.error.text.toStdString();
    EXPECT_EQ(result.body, "proxied");
    const QList<RecordedRequest> requests = proxy.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[1].method, "CONNECT");
    EXPECT_EQ(requests[1].target, "127.0.0.1:9");
    EXPECT_EQ(requests[1].header("Proxy-Authorization"), "Basic cHJveHk6cGFzcw==");
    EXPECT_EQ(requests[2].target, "/via-proxy");
    EXPECT_TRUE(requests[2].header("Proxy-Authorization").isNull());
}

TEST(HTTPStreamTest, SocksProxyCarriesTheExchange)
{
    FakeHttpServer socks;
    socks.setSocks5(true);
    socks.setReply("/via-socks", FakeReply::ok("socksed"));
    StreamProbe probe(get(QUrl("http://origin.invalid:8080/via-socks")), nullptr,
                      [&](HTTPStream &s) { s.setSocksProxy("127.0.0.1", socks.port()); });
    const StreamProbe::Result result = probe.wait();
    EXPECT_TRUE(result.error.isNull()) << result.error.text.toStdString();
    EXPECT_EQ(result.body, "socksed");
    EXPECT_EQ(socks.socksTargets(), QStringList{"origin.invalid:8080"});
    EXPECT_EQ(socks.lastRequest().target, "/via-socks");
}

TEST(HTTPStreamTest, EventsWaitWhileUnscheduledAndAreSignalledAgain)
{
    FakeHttpServer server;
    server.setReply("/body", FakeReply::ok("held back"));
    QList<int> events;
    QByteArray body;
    HTTPStream *stream = nullptr;
    onNetworkThread([&] {
        stream = new HTTPStream(get(server.url("/body")));
        stream->setClient([&](HTTPStream::Event event) {
            events.append(event);
            char buffer[64];
            const qint64 n = stream->read(buffer, sizeof buffer);
            if (n > 0)
                body.append(buffer, n);
        });
        stream->schedule();
        stream->open();
        stream->unschedule();
    });
    TestSupport::processEventsFor(300);
    onNetworkThread([&] { EXPECT_TRUE(events.isEmpty()); });
    onNetworkThread([&] { stream->schedule(); });
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        bool ended = false;
        onNetworkThread([&] { ended = events.contains(HTTPStream::EndEncountered); });
        return ended;
    }));
    onNetworkThread([&] {
        EXPECT_EQ(body, "held back");
        delete stream;
    });
}

} // namespace
