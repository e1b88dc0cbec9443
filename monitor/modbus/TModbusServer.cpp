/*
 * Runs a poll loop on its own thread that accepts connections, hands those with data to
 * TModbusRequests and closes the idle ones. startServing prepares the request handler, the wake
 * descriptor, the listening socket and the allow list before it starts the thread; when a
 * descriptor or the socket cannot be had, stopServing releases what was already made. While the
 * thread runs, it alone touches the links. stopServing sets mStopping, wakes poll and waits for
 * the thread before it closes what the thread was using.
 */
#include "modbus/TModbusServer.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <modbus.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr int kBacklog = 16;
// After running out of descriptors the listening socket stays readable; accepting rests
// this long instead of spinning.
constexpr auto kAcceptPause = std::chrono::seconds(1);
// A flood of connections still leaves the thread to serve those it has.
constexpr int kAcceptsPerWake = 32;

void logLine(const std::string& text) {
    zkv::outPutDebugString("modbus: " + text);
}

// What the user reads when the port cannot be had: the cause, then what to do.
std::string listenFailure(const TModbusSettings& s, int error) {
    const std::string port = std::to_string(s.port);
    switch (error) {
    case EADDRINUSE:
        return "Modbus server off: port " + port + " on " + s.bind +
               " is in use by another program; stop that program or set another modbus \"port\"";
    case EACCES:
    case EPERM:
        return "Modbus server off: no right to listen on port " + port +
               ": ports below 1024 need the capability CAP_NET_BIND_SERVICE; grant it to the monitor's "
               "service (see the README) or set a modbus \"port\" above 1023";
    case EADDRNOTAVAIL:
        return "Modbus server off: " + s.bind +
               " is no address of this machine; set modbus \"bind\" to the address of its network "
               "interface towards the PLC";
    default:
        return "Modbus server off: cannot listen on " + s.bind + " port " + port + ": " +
               std::strerror(error);
    }
}

// Reads the port back from the socket, since a requested port 0 lets the system choose one. Gives
// 0 when the socket cannot be queried.
int boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}
} // namespace

// The thread's name, as top -H and the benchmark see it.
TModbusServer::TModbusServer(TModbusRequests::SnapshotSource source) : mSource(std::move(source)) {
    setObjectName("modbus");
}

TModbusServer::~TModbusServer() {
    // The thread must have ended before the QThread base is destroyed; Qt treats destroying a
    // running thread as a fatal error.
    stopServing();
}

bool TModbusServer::startServing(const TModbusSettings& settings) {
    // Ends a running thread first, so that the members set below are not changed while it reads
    // them.
    stopServing();
    if (!settings.enabled) return false;
    const std::string problem = settings.problem();
    if (!problem.empty()) {
        zkv::APPshowMessage("Modbus server off: " + problem, zkv::LK_FAILURE);
        return false;
    }
    mRequests = std::make_unique<TModbusRequests>(mSource);
    mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!mRequests->ready() || mWakeFd < 0) {
        zkv::APPshowMessage("Modbus server off: out of memory or descriptors", zkv::LK_FAILURE);
        stopServing();
        return false;
    }
    if (!listenOn(settings)) {
        stopServing();
        return false;
    }
    mAllowed.clear();
    for (const std::string& client : settings.allowedClients)
        if (const auto address = parseIpAddress(client)) mAllowed.push_back(*address);
    // Taken from the list as configured, not from mAllowed: a list holding nothing but unusable
    // entries leaves mAllowed empty and admits nobody, while an empty list admits everyone.
    mEveryone = settings.allowedClients.empty();
    const std::vector<std::string> unusable = settings.unusableClients();
    for (const std::string& client : unusable)
        zkv::APPshowMessage("Modbus: allowedClients entry \"" + client +
                                "\" is no IP address and allows no client",
                            zkv::LK_FAILURE);
    mStopping = false;
    mAcceptPausedUntil = {};
    logLine("serving the status block, read-only, on " + mName +
            (mEveryone ? " to any client" : " to the clients in allowedClients"));
    // Comes last, because run reads the descriptors, the allow list and mStopping without a lock
    // around them.
    QThread::start();
    return true;
}

bool TModbusServer::listenOn(const TModbusSettings& settings) {
    const std::string service = std::to_string(settings.port);
    modbus_t* context = modbus_new_tcp_pi(settings.bind.c_str(), service.c_str());
    if (!context) {
        zkv::APPshowMessage(listenFailure(settings, errno), zkv::LK_FAILURE);
        return false;
    }
    mListenFd = modbus_tcp_pi_listen(context, kBacklog);
    // Saved before modbus_free, which may change errno. The listening socket outlives the context
    // and is closed by stopServing.
    const int error = errno;
    modbus_free(context);
    if (mListenFd < 0) {
        zkv::APPshowMessage(listenFailure(settings, error), zkv::LK_FAILURE);
        return false;
    }
    // A connection can vanish between poll and accept4; on a blocking socket accept4 would then
    // hang the thread, and acceptAll relies on EAGAIN to see that the queue is empty.
    fcntl(mListenFd, F_SETFL, fcntl(mListenFd, F_GETFL) | O_NONBLOCK);
    mPort = boundPort(mListenFd);
    mName = settings.bind + " port " + std::to_string(mPort.load());
    return true;
}

// The connections close as the thread ends, the listening socket right after it.
void TModbusServer::stopServing() {
    if (isRunning()) {
        // Set before the wake-up, so that the thread finds it true when poll returns.
        mStopping = true;
        const std::uint64_t one = 1;
        if (write(mWakeFd, &one, sizeof(one)) < 0) logLine("cannot wake the server thread");
        // The thread uses the descriptors, the links and mRequests until it ends, so nothing below
        // may run earlier.
        wait();
        logLine("stopped serving on " + mName);
    }
    // From here on the steps also suit a server that never started or failed halfway: descriptors
    // of -1 are skipped and an empty list closes nothing.
    closeLinks();
    if (mListenFd >= 0) close(mListenFd);
    mListenFd = -1;
    mPort = 0;
    if (mWakeFd >= 0) close(mWakeFd);
    mWakeFd = -1;
    mRequests.reset();
}

void TModbusServer::closeLinks() {
    for (TModbusLink& link : mLinks)
        close(link.fd);
    mLinks.clear();
    mConnections = 0;
}

// Answering is not charged to the processor share: a PLC polling hard would otherwise take
// its time from detection.
void TModbusServer::run() {
    zkq::leaveCpuShare();
    std::vector<pollfd> fds;
    std::vector<short> events;
    while (!mStopping) {
        const Clock::time_point now = Clock::now();
        const bool accepting = now >= mAcceptPausedUntil;
        // Slot 0 is the wake descriptor, slot 1 the listening socket, and the links follow from
        // slot 2. During an accept pause slot 1 stays in place with no events requested, so the
        // links keep their positions.
        fds.assign({{mWakeFd, POLLIN, 0}, {mListenFd, short(accepting ? POLLIN : 0), 0}});
        for (const TModbusLink& link : mLinks)
            fds.push_back({link.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), pollTimeoutMs(now)) < 0 && errno != EINTR) {
            logLine(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (mStopping) break;
        events.clear();
        for (size_t i = 2; i < fds.size(); ++i)
            events.push_back(fds[i].revents);
        const Clock::time_point woke = Clock::now();
        // Links are served before new ones are accepted, so events still matches mLinks and a slot
        // freed by a closed link can be reused at once. Idle links are closed last, after serve
        // has renewed lastHeard for those that sent data.
        serveReady(events, woke);
        if (fds[1].revents & POLLIN) acceptAll(woke);
        closeIdle(woke);
    }
    closeLinks();
    zkq::rejoinCpuShare();
}

// The wait lasts until the accept pause ends or the first link becomes idle, whichever is sooner.
// With neither pending it is -1, and poll sleeps until a descriptor is ready.
int TModbusServer::pollTimeoutMs(Clock::time_point now) const {
    Clock::time_point next = Clock::time_point::max();
    if (now < mAcceptPausedUntil) next = mAcceptPausedUntil;
    for (const TModbusLink& link : mLinks)
        next = std::min(next, link.lastHeard + std::chrono::milliseconds(mIdleTimeoutMs));
    if (next == Clock::time_point::max()) return -1;
    // The cast drops fractions, so 250.7 ms becomes 250 + 1 = 251. Without the extra millisecond,
    // poll would wake just before the deadline and spin with a timeout of 0.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    return int(std::clamp<long long>(wait, 0, kIdleTimeoutMs));
}

// events holds the poll results of the links, in their order.
void TModbusServer::serveReady(const std::vector<short>& events, Clock::time_point now) {
    auto link = mLinks.begin();
    for (short revents : events) {
        // Steps on before closeLink can erase the current element; erasing from a std::list leaves
        // the other iterators valid.
        auto current = link++;
        if (!revents) continue;
        std::string why;
        if (!mRequests->serve(*current, why)) closeLink(current, why, now);
    }
}

void TModbusServer::acceptAll(Clock::time_point now) {
    // Refused connections and retried errors count too. Connections beyond the limit stay queued
    // and make the next poll return at once.
    for (int accepted = 0; accepted < kAcceptsPerWake; ++accepted) {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        const int fd =
            accept4(mListenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            const auto peer = peerAddress(reinterpret_cast<sockaddr*>(&address));
            if (peer)
                admit(fd, *peer, now);
            else
                close(fd);
            continue;
        }
        // These concern one interrupted call or one failed connection, so the next in the queue is
        // tried.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // The pause below ends after a second, so a lasting error would otherwise add a log line
        // about every second.
        if (now - mAcceptFailureLogged >= std::chrono::minutes(1)) {
            logLine(std::string("cannot accept connections for now: ") + std::strerror(errno));
            mAcceptFailureLogged = now;
        }
        mAcceptPausedUntil = now + kAcceptPause;
        return;
    }
}

// Takes over fd: it is either closed here or kept in mLinks. With the default limit of 8, a ninth
// connection is refused.
void TModbusServer::admit(int fd, const TIpAddress& peer, Clock::time_point now) {
    std::string refusal;
    if (!allowed(peer))
        refusal = "it is not in allowedClients";
    else if (int(mLinks.size()) >= mMaxConnections)
        refusal = std::to_string(mLinks.size()) + " connections are open already";
    if (!refusal.empty()) {
        close(fd);
        if (mRefusals.due(peer, now))
            logLine("refused a connection from " + ipAddressText(peer) + ": " + refusal);
        return;
    }
    // Each answer is one small write; it goes out at once.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    TModbusLink link;
    link.fd = fd;
    link.peer = peer;
    // Starts the idle time at the connection, so a client that sends nothing is closed as well.
    link.lastHeard = now;
    mLinks.push_back(link);
    mConnections = int(mLinks.size());
    if (mArrivals.due(peer, now)) logLine("client " + ipAddressText(peer) + " connected");
}

bool TModbusServer::allowed(const TIpAddress& peer) const {
    return mEveryone || std::find(mAllowed.begin(), mAllowed.end(), peer) != mAllowed.end();
}

void TModbusServer::closeLink(std::list<TModbusLink>::iterator link, const std::string& why,
                              Clock::time_point now) {
    close(link->fd);
    // The peer is read for the log before erase destroys the link.
    if (mClosings.due(link->peer, now))
        logLine("closed the connection of " + ipAddressText(link->peer) + ": " + why);
    mLinks.erase(link);
    mConnections = int(mLinks.size());
}

void TModbusServer::closeIdle(Clock::time_point now) {
    const auto limit = std::chrono::milliseconds(mIdleTimeoutMs);
    for (auto link = mLinks.begin(); link != mLinks.end();) {
        auto current = link++;
        if (now - current->lastHeard >= limit)
            closeLink(current, "idle for " + std::to_string(mIdleTimeoutMs / 1000) + " s", now);
    }
}
