#pragma once
// A TCP listener on 127.0.0.1 that takes every connection and never sends a byte: a camera
// whose address answers the connection and nothing after.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace zkvtest {

class TSilentListener {
public:
    TSilentListener() {
        mFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (mFd < 0 || bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(mFd, 64) != 0 || getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        mPort = ntohs(address.sin_port);
    }
    ~TSilentListener() {
        for (int fd : mTaken)
            close(fd);
        if (mFd >= 0) close(mFd);
    }
    int port() const { return mPort; }
    // Takes the connections that came since the last call; the number taken so far.
    int take() {
        for (int fd; (fd = accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            mTaken.push_back(fd);
        return int(mTaken.size());
    }

private:
    int mFd = -1;
    int mPort = 0;
    std::vector<int> mTaken;
};

} // namespace zkvtest
