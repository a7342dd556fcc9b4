// Lists the serial ports that may hold the device.
#pragma once

#include <string>
#include <vector>

namespace ko::platform {

class PortLister {
public:
    // devRoot and sysRoot stand for /dev and /sys/class/tty (tests give a folder of their own)
    explicit PortLister(std::string devRoot = "/dev", std::string sysRoot = "/sys/class/tty");
    virtual ~PortLister() = default;

    // The stable names under serial/by-id first, then ttyUSB*, ttyACM* and the ttyS* that have a UART,
    // each group in natural order (ttyUSB2 before ttyUSB10); a node named by a by-id link is not listed
    // again under its own name.
    virtual std::vector<std::string> ports() const;

private:
    std::string dev_;
    std::string sys_;
};

// A lister that always gives the same ports.
class FixedPortLister final : public PortLister {
public:
    explicit FixedPortLister(std::vector<std::string> ports) : ports_(std::move(ports)) {}
    std::vector<std::string> ports() const override { return ports_; }

private:
    std::vector<std::string> ports_;
};

// Natural order of names: runs of digits compare by value.
bool naturalLess(const std::string& a, const std::string& b);

} // namespace ko::platform
