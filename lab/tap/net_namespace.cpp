/*
 * Makes network namespaces and TAP interfaces for a run, partly through the ip command and partly
 * through system calls. Create gives an object that owns its namespace and deletes it in the
 * destructor; OpenTap and AddAddress then work inside it. OpenTap moves the calling thread into
 * the namespace just long enough to make the TAP, while the ip commands name the namespace
 * themselves and run from outside.
 */
#include "lab/tap/net_namespace.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lab {

namespace {

// Names go into shell commands: letters, digits, dots, colons, slashes and dashes only.
bool Plain(const std::string& text) {
    // An empty text would leave a shell command without its argument.
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '/' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

// Runs `command` with its output discarded; true when it exits 0.
bool Quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Enters the namespace at `path` for this thread; the descriptor of the one left, or -1.
int Enter(const std::string& path) {
    // The way back has to be opened before setns, because afterwards this path names the new
    // namespace. On success the caller owns the descriptor and must both return through it and
    // close it.
    const int own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
        if (own >= 0) close(own);
        if (target >= 0) close(target);
        return -1;
    }
    close(target);
    return own;
}

}  // namespace

bool MayMakeTaps(std::string& reason) {
    if (geteuid() != 0) {
        reason = "it needs root (network namespaces and TAP interfaces)";
        return false;
    }
    if (access("/dev/net/tun", R_OK | W_OK) != 0) {
        reason = "/dev/net/tun is missing or closed to this user";
        return false;
    }
    // Asking for the version changes nothing, so the exit status only tells whether the command
    // runs.
    if (!Quietly("ip -V")) {
        reason = "the ip command (iproute2) is not installed";
        return false;
    }
    return true;
}

std::unique_ptr<NetNamespace> NetNamespace::Create(const std::string& name, std::string& error) {
    if (!Plain(name)) {
        error = "a namespace name of letters, digits and dashes is needed, not '" + name + "'";
        return nullptr;
    }
    // Returning before an object exists matters here: its destructor would delete a namespace that
    // belongs to someone else.
    if (access(("/var/run/netns/" + name).c_str(), F_OK) == 0) {
        error = "network namespace " + name + " exists already (another run?)";
        return nullptr;
    }
    if (!Quietly("ip netns add " + name)) {
        error = "cannot create network namespace " + name;
        return nullptr;
    }
    // From here the object owns the namespace, so a failure to bring lo up deletes it again on
    // return.
    std::unique_ptr<NetNamespace> created(new NetNamespace(name));
    if (!created->Ip("link set lo up", error)) return nullptr;
    return created;
}

NetNamespace::~NetNamespace() {
    Quietly("ip netns delete " + name_);
}

bool NetNamespace::Ip(const std::string& arguments, std::string& error) const {
    if (Quietly("ip -n " + name_ + " " + arguments)) return true;
    error = "ip -n " + name_ + " " + arguments + " failed";
    return false;
}

int NetNamespace::OpenTap(const std::string& interface, const std::string& mac,
                          std::string& error) {
    if (!Plain(interface) || interface.size() >= IFNAMSIZ || !Plain(mac)) {
        error = "bad interface name or address";
        return -1;
    }
    // The descriptor stays bound to the namespace it was made in, so the TAP is born inside.
    const int own = Enter("/var/run/netns/" + name_);
    if (own < 0) {
        error = "cannot enter network namespace " + name_ + ": " + std::strerror(errno);
        return -1;
    }
    int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ifreq request{};
    // IFF_NO_PI leaves out the packet information prefix, so reads and writes start at the
    // Ethernet header.
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    // IFNAMSIZ is 16, so the name has at most 15 characters and the zeroed request supplies its
    // terminator.
    std::memcpy(request.ifr_name, interface.c_str(), interface.size());
    if (fd >= 0 && ioctl(fd, TUNSETIFF, &request) != 0) {
        close(fd);
        fd = -1;
    }
    // The calls that lead back may change errno, and the message below needs the reason the TAP
    // failed.
    const int saved = errno;
    const bool back = setns(own, CLONE_NEWNET) == 0;
    close(own);
    if (!back) {
        // Staying in the run's namespace would put everything after into it: stop here.
        std::abort();
    }
    if (fd < 0) {
        error = "cannot make TAP " + interface + ": " + std::strerror(saved);
        return -1;
    }
    if (!Ip("link set " + interface + " address " + mac, error) ||
        !Ip("link set " + interface + " up", error)) {
        // The TAP was not made persistent, so closing its only descriptor removes it.
        close(fd);
        return -1;
    }
    return fd;
}

bool NetNamespace::AddAddress(const std::string& interface, const std::string& address,
                              std::string& error) {
    if (!Plain(interface) || !Plain(address)) {
        error = "bad interface name or address";
        return false;
    }
    return Ip("addr add " + address + " dev " + interface, error);
}

}  // namespace lab
