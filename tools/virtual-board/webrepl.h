#pragma once

#include <chrono>
#include <functional>
#include <poll.h>
#include <string>
#include <vector>

// The board's side of MicroPython's WebREPL on 127.0.0.1, as a network board serves it
// (webrepl.py, modwebrepl.c and modwebsocket.c): the HTTP upgrade, the password, then the
// REPL's text both ways in WebSocket frames, for one client at a time. The board's loop polls
// its sockets (pollFds, handle) and passes the REPL's output on (output); what the client
// types reaches the REPL through `input`.
class WebRepl {
public:
    struct Options {
        int port = 8266; // 0: a free port
        std::string password;
        unsigned char version[3] = {1, 29, 0}; // MicroPython's, for GET_VER
        bool splitFrames = false;              // output in frames of 1 to 3 bytes
    };
    // `input` takes what the client types for the REPL; `console` prints a line of the
    // board's own on its console (webrepl.py's and os.dupterm's messages); `stopping` says the
    // board ends, so that a write to a client that doesn't read gives up.
    WebRepl(Options options, std::function<void(const char*, size_t)> input,
            std::function<void(const std::string&)> console, std::function<bool()> stopping);
    ~WebRepl();
    WebRepl(const WebRepl&) = delete;
    WebRepl& operator=(const WebRepl&) = delete;

    // Listens on the port (the first time, a port of 0 becomes a free one). False with the
    // reason on standard error.
    bool listen();
    int port() const { return m_options.port; }

    // Appends the sockets to poll; `handle` takes the same entries back with their events.
    void pollFds(std::vector<pollfd>& fds) const;
    void handle(const pollfd* fds, size_t count);
    // Milliseconds until the board listens again after a reset, -1 when it listens.
    int msUntilListening() const;

    // What the REPL printed: to the client once its password is through.
    void output(const char* data, size_t size);
    // A soft reset restarts the board's network: the client and the listener close, and the
    // board listens again a second later.
    void softReset();

private:
    struct Pending {
        int fd;
        int remotePort;
        std::string request;
        bool firstLine = true;
    };
    struct Client {
        int fd = -1;
        bool passed = false; // the password is through
        std::string typed;   // the password so far
        std::string in;      // received, not yet a whole frame header or taken payload
        bool inFrame = false;
        bool control = false;
        unsigned char opcode = 1; // of the frame's data: a continuation keeps the one before
        unsigned char frameOpcode = 0;
        unsigned long long remaining = 0;
        unsigned char mask[4] = {};
        size_t maskPos = 0;
        std::string fileHeader; // a binary record's header ("WA"...)
    };
    enum class Request { Incomplete, Upgrade, Page, Broken };

    void accept();
    void readPending(Pending& pending);
    Request parseRequest(Pending& pending, std::string& key) const;
    void upgrade(Pending& pending, const std::string& key);
    void readClient();
    void takeFrames();
    void deliver(const char* data, size_t size);
    void fileRecord(const char* data, size_t size);
    bool sendFrame(unsigned char opcode, const char* data, size_t size);
    bool sendAll(int fd, const char* data, size_t size);
    void closeClient(const std::string& message);
    void closeListener();

    Options m_options;
    std::function<void(const char*, size_t)> m_input;
    std::function<void(const std::string&)> m_console;
    std::function<bool()> m_stopping;
    int m_listener = -1;
    std::vector<Pending> m_pending;
    Client m_client;
    std::chrono::steady_clock::time_point m_listenAt;
    bool m_waitingToListen = false;
    unsigned m_random = 12345; // where --split-frames cuts
};
