// A network namespace the lab creates for one run (`ip netns add`), with a TAP interface made
// inside it, so that nothing of the run touches the machine's own namespace. The namespace, and
// with it the interface and its addresses, is deleted when the object goes.
#pragma once

#include <memory>
#include <string>

namespace lab {

class NetNamespace {
  public:
    // Creates namespace `name` with its loopback up; nothing and a reason when it cannot.
    static std::unique_ptr<NetNamespace> Create(const std::string& name, std::string& error);
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    const std::string& name() const { return name_; }

    // Makes TAP interface `interface` inside the namespace with hardware address `mac`
    // ("02:..") and brings it up; returns its non-blocking descriptor, or -1 and a reason.
    int OpenTap(const std::string& interface, const std::string& mac, std::string& error);
    // Adds an IPv4 address with its prefix ("10.78.0.2/24") to an interface in the namespace.
    bool AddAddress(const std::string& interface, const std::string& address, std::string& error);

  private:
    explicit NetNamespace(std::string name) : name_(std::move(name)) {}
    bool Ip(const std::string& arguments, std::string& error) const;

    std::string name_;
};

// Whether this process may make namespaces and TAP interfaces; a reason when it may not.
bool MayMakeTaps(std::string& reason);

}  // namespace lab
