#include "webrepl.h"

#include "websocketkey.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A header of modwebrepl.c's file records: "WA", type, flags, offset, size, name length, name.
constexpr size_t fileHeaderSize = 82;
constexpr unsigned char getVersion = 3;
// A request longer than this is no browser's: the board drops it rather than grow.
constexpr size_t requestLimit = 8192;

// What a board prints on its console when os.dupterm lets the WebREPL go.
const char eofMessage[] = "dupterm: EOF received, deactivating\r\n";
std::string exceptionMessage(const char* method, int error) {
    const char* name = error == EIO          ? "EIO"
                       : error == EPIPE      ? "EPIPE"
                       : error == EOPNOTSUPP ? "EOPNOTSUPP"
                                             : "ECONNRESET";
    return std::string("dupterm: Exception in ") + method +
           "() method, deactivating: OSError: [Errno " + std::to_string(error) + "] " + name +
           "\r\n";
}

std::string remoteAddress(int port) {
    return "('127.0.0.1', " + std::to_string(port) + ")";
}

// Python's bytes.strip().
std::string stripped(const std::string& s) {
    const char* space = " \t\r\n\v\f";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

WebRepl::WebRepl(Options options, std::function<void(const char*, size_t)> input,
                 std::function<void(const std::string&)> console, std::function<bool()> stopping)
    : m_options(std::move(options)), m_input(std::move(input)), m_console(std::move(console)),
      m_stopping(std::move(stopping)) {}

WebRepl::~WebRepl() {
    closeListener();
    if (m_client.fd >= 0)
        ::close(m_client.fd);
}

bool WebRepl::listen() {
    m_waitingToListen = false;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        std::perror("zandrel-virtual-board: webrepl socket");
        return false;
    }
    const int one = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(m_options.port));
    socklen_t length = sizeof address;
    // webrepl.py listens with a backlog of one.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 1) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "zandrel-virtual-board: webrepl port %d: %s\n", m_options.port,
                     std::strerror(errno));
        closeListener();
        return false;
    }
    m_options.port = ntohs(address.sin_port);
    return true;
}

void WebRepl::closeListener() {
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

void WebRepl::pollFds(std::vector<pollfd>& fds) const {
    if (m_listener >= 0)
        fds.push_back({m_listener, POLLIN, 0});
    for (const Pending& pending : m_pending)
        fds.push_back({pending.fd, POLLIN, 0});
    // Always read the client: a board takes what arrives into its input ring and drops what
    // doesn't fit, so TCP never holds the client back.
    if (m_client.fd >= 0)
        fds.push_back({m_client.fd, POLLIN, 0});
}

int WebRepl::msUntilListening() const {
    if (!m_waitingToListen)
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_listenAt - Clock::now()).count();
    return int(std::max<long long>(0, left));
}

void WebRepl::handle(const pollfd* fds, size_t count) {
    if (m_waitingToListen && Clock::now() >= m_listenAt && !listen()) {
        m_waitingToListen = true;
        m_listenAt = Clock::now() + std::chrono::seconds(1);
    }
    // The client first and accepting last: a descriptor closed on the way and reused by a new
    // connection is not taken for the old one.
    bool acceptNow = false;
    for (size_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0)
            continue;
        if (fds[i].fd == m_client.fd)
            readClient();
        else if (fds[i].fd == m_listener)
            acceptNow = true;
    }
    for (size_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0)
            continue;
        const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                     [&](const Pending& p) { return p.fd == fds[i].fd; });
        if (it != m_pending.end())
            readPending(*it);
    }
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [](const Pending& p) { return p.fd < 0; }),
                    m_pending.end());
    if (acceptNow)
        accept();
}

void WebRepl::accept() {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(m_listener, reinterpret_cast<sockaddr*>(&address), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    m_pending.push_back({fd, ntohs(address.sin_port), {}});
}

void WebRepl::readPending(Pending& pending) {
    char buffer[4096];
    const ssize_t n = ::recv(pending.fd, buffer, sizeof buffer, 0);
    if (n < 0 && wouldBlock(errno))
        return;
    std::string key;
    Request request = Request::Page; // the headers ended early: webrepl.py sends its page
    if (n > 0) {
        pending.request.append(buffer, size_t(n));
        request = parseRequest(pending, key);
        if (request == Request::Incomplete && pending.request.size() > requestLimit)
            request = Request::Broken;
    }
    if (request == Request::Incomplete)
        return;
    if (request == Request::Upgrade) {
        upgrade(pending, key);
    } else {
        if (request == Request::Page) {
            const std::string page =
                "HTTP/1.0 200 OK\r\n\r\n<base href=\"https://micropython.org/webrepl/\"></base>\r\n"
                "<script src=\"webrepl_content.js\"></script>\r\n";
            ::send(pending.fd, page.data(), page.size(), MSG_NOSIGNAL);
        }
        ::close(pending.fd);
    }
    pending.fd = -1;
}

// As webrepl.py's server_handshake reads it: the first line is skipped, then "Name: value"
// lines up to an empty one, the names exactly as spelt here. A line without a colon stops
// webrepl.py with an exception (Broken).
WebRepl::Request WebRepl::parseRequest(Pending& pending, std::string& key) const {
    bool upgrade = false;
    bool webSocket = false;
    size_t start = 0;
    for (;;) {
        const size_t end = pending.request.find('\n', start);
        if (end == std::string::npos)
            return Request::Incomplete;
        const std::string line = pending.request.substr(start, end + 1 - start);
        start = end + 1;
        if (pending.firstLine) {
            pending.firstLine = false;
            pending.request.erase(0, start);
            start = 0;
            continue;
        }
        if (line == "\r\n")
            break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return Request::Broken;
        const std::string name = stripped(line.substr(0, colon));
        const std::string value = stripped(line.substr(colon + 1));
        if (name == "Sec-WebSocket-Key")
            key = value;
        else if (name == "Connection" && value.find("Upgrade") != std::string::npos)
            upgrade = true;
        else if (name == "Upgrade" && value == "websocket")
            webSocket = true;
    }
    // What follows the headers is the first of the client's frames.
    pending.request.erase(0, start);
    return upgrade && webSocket && !key.empty() ? Request::Upgrade : Request::Page;
}

void WebRepl::upgrade(Pending& pending, const std::string& key) {
    // In webrepl.py's three sends.
    const std::string accept = webSocketAccept(key);
    const std::string head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                             "Connection: Upgrade\r\nSec-WebSocket-Accept: ";
    if (!sendAll(pending.fd, head.data(), head.size()) ||
        !sendAll(pending.fd, accept.data(), accept.size()) || !sendAll(pending.fd, "\r\n\r\n", 4)) {
        ::close(pending.fd);
        return;
    }
    // One client at a time: webrepl.py answers the upgrade, sees os.dupterm taken, says so
    // on the console (which the client that has it sees too) and closes.
    if (m_client.fd >= 0) {
        m_console("\r\nConcurrent WebREPL connection from " + remoteAddress(pending.remotePort) +
                  " rejected\r\n");
        ::close(pending.fd);
        return;
    }
    m_console("\r\nWebREPL connection from: " + remoteAddress(pending.remotePort) + "\r\n");
    m_client = Client();
    m_client.fd = pending.fd;
    m_client.in = pending.request;
    if (!sendFrame(1, "Password: ", 10))
        return;
    takeFrames();
}

void WebRepl::readClient() {
    char buffer[4096];
    const ssize_t n = ::recv(m_client.fd, buffer, sizeof buffer, 0);
    if (n < 0 && wouldBlock(errno))
        return;
    if (n <= 0) {
        closeClient(n == 0 ? eofMessage : exceptionMessage("read", errno));
        return;
    }
    m_client.in.append(buffer, size_t(n));
    takeFrames();
}

// modwebsocket.c's reader: frames masked or not, a 16-bit length, data frames' payloads to
// the WebREPL, a close answered and the connection ended, other control frames skipped, a
// 64-bit length not supported (the board closes).
void WebRepl::takeFrames() {
    Client& c = m_client;
    while (c.fd >= 0) {
        if (!c.inFrame) {
            if (c.in.size() < 2)
                return;
            const unsigned char first = uint8_t(c.in[0]);
            const unsigned char second = uint8_t(c.in[1]);
            const unsigned length7 = second & 0x7f;
            if (length7 == 127) {
                closeClient(exceptionMessage("read", EIO));
                return;
            }
            const size_t headSize = 2 + (length7 == 126 ? 2 : 0) + (second & 0x80 ? 4 : 0);
            if (c.in.size() < headSize)
                return;
            c.remaining = length7 == 126 ? uint8_t(c.in[2]) << 8 | uint8_t(c.in[3]) : length7;
            std::fill(std::begin(c.mask), std::end(c.mask), 0);
            if (second & 0x80)
                std::memcpy(c.mask, c.in.data() + headSize - 4, 4);
            c.maskPos = 0;
            c.frameOpcode = first & 0x0f;
            c.control = c.frameOpcode >= 8;
            // modwebsocket.c keeps the type for a continuation, and takes any other frame's.
            if (c.frameOpcode != 0)
                c.opcode = c.frameOpcode;
            c.inFrame = true;
            c.in.erase(0, headSize);
        }
        const size_t take = size_t(std::min<unsigned long long>(c.remaining, c.in.size()));
        if (take == 0 && c.remaining > 0)
            return;
        std::string payload = c.in.substr(0, take);
        c.in.erase(0, take);
        c.remaining -= take;
        for (char& b : payload)
            b = char(b ^ c.mask[c.maskPos++ & 3]);
        if (c.remaining == 0)
            c.inFrame = false;
        if (!c.control) {
            deliver(payload.data(), payload.size());
        } else if (!c.inFrame && c.frameOpcode == 8) {
            const unsigned char closing[2] = {0x88, 0x00};
            sendAll(c.fd, reinterpret_cast<const char*>(closing), 2);
            closeClient(eofMessage);
            return;
        }
    }
}

// modwebrepl.c: first the password, up to CR or LF, none of it echoed; then text goes to the
// REPL, binary to the file records.
void WebRepl::deliver(const char* data, size_t size) {
    Client& c = m_client;
    size_t i = 0;
    while (!c.passed && i < size) {
        const char ch = data[i++];
        if (ch != '\r' && ch != '\n') {
            // Ten kept of what is typed: one more than a password can have, so that a longer
            // one never passes for its first nine.
            if (c.typed.size() < 10)
                c.typed += ch;
            continue;
        }
        // strcmp: the typed password ends at a NUL.
        if (c.typed.substr(0, c.typed.find('\0')) != m_options.password) {
            static const char denied[] = "\r\nAccess denied\r\n";
            if (sendFrame(1, denied, sizeof denied - 1))
                closeClient(eofMessage);
            return;
        }
        c.passed = true;
        static const char connected[] = "\r\nWebREPL connected\r\n>>> ";
        if (!sendFrame(1, connected, sizeof connected - 1))
            return;
    }
    if (i == size)
        return;
    if (c.opcode == 1)
        m_input(data + i, size - i);
    else
        fileRecord(data + i, size - i);
}

// The file records: GET_VER answers the board's MicroPython version; this board keeps no
// files for the records to reach, so a put or get fails as on a board whose file doesn't
// open, and the WebREPL goes.
void WebRepl::fileRecord(const char* data, size_t size) {
    for (size_t i = 0; i < size && m_client.fd >= 0; ++i) {
        m_client.fileHeader += data[i];
        if (m_client.fileHeader.size() < fileHeaderSize)
            continue;
        const unsigned char type = uint8_t(m_client.fileHeader[2]);
        m_client.fileHeader.clear();
        if (type == getVersion)
            sendFrame(2, reinterpret_cast<const char*>(m_options.version), 3);
        else
            closeClient(exceptionMessage("read", EOPNOTSUPP));
    }
}

void WebRepl::output(const char* data, size_t size) {
    if (m_client.fd < 0 || !m_client.passed)
        return;
    while (size > 0 && m_client.fd >= 0) {
        size_t n = std::min<size_t>(size, 0xffff);
        if (m_options.splitFrames) {
            m_random = m_random * 1103515245u + 12345u;
            n = std::min<size_t>(size, 1 + (m_random >> 16) % 3);
        }
        sendFrame(1, data, n);
        data += n;
        size -= n;
    }
}

// As modwebsocket.c writes a frame: the header, then the payload, in two writes. With Nagle's
// algorithm on, as on a board, the payload often waits for the header's acknowledgement.
bool WebRepl::sendFrame(unsigned char opcode, const char* data, size_t size) {
    char head[4] = {char(0x80 | opcode), char(size), 0, 0};
    size_t headSize = 2;
    if (size >= 126) {
        head[1] = 126;
        head[2] = char(size >> 8);
        head[3] = char(size & 0xff);
        headSize = 4;
    }
    const int fd = m_client.fd;
    if (sendAll(fd, head, headSize) && (size == 0 || sendAll(fd, data, size)))
        return true;
    closeClient(exceptionMessage("write", errno == EPIPE ? EPIPE : ECONNRESET));
    return false;
}

// A board's write to its client waits until the client takes it (websocket's blocking write).
bool WebRepl::sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (!wouldBlock(errno))
                return false;
            if (m_stopping()) {
                errno = EPIPE;
                return false;
            }
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
            continue;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

void WebRepl::closeClient(const std::string& message) {
    if (m_client.fd < 0)
        return;
    ::close(m_client.fd);
    m_client = Client();
    if (!message.empty())
        m_console(message);
}

void WebRepl::softReset() {
    closeListener();
    closeClient({});
    for (Pending& pending : m_pending)
        ::close(pending.fd);
    m_pending.clear();
    m_waitingToListen = true;
    m_listenAt = Clock::now() + std::chrono::seconds(1);
}
