// The two WMI classes the agent uses: Win32_NetworkAdapterConfiguration (the IP-enabled adapters,
// EnableStatic, SetGateways) over netlink, and Win32_OperatingSystem.Win32Shutdown through the
// power command that KWM_POWER_COMMAND names. Methods answer with the return values WMI
// documents; an exception (platform::Error) means the query itself could not run.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wmi {

/// Return values of EnableStatic and SetGateways.
enum ReturnValue : std::uint32_t {
    Success = 0,
    UnknownFailure = 65,
    InvalidSubnetMask = 66,
    InvalidInputParameter = 68,
    MoreThanFiveGateways = 69,
    InvalidIPAddress = 70,
    InvalidGatewayIPAddress = 71,
    IPNotEnabledOnAdapter = 84,
    ParameterOutOfBounds = 90,
    AccessDenied = 91,
    OutOfMemory = 92,
    NotFound = 94,
};

/// One row of "Select * from Win32_NetworkAdapterConfiguration where IPEnabled=TRUE".
struct NetworkAdapterConfiguration {
    int index = 0;     // interface index
    std::string name;  // interface name
};

/// The IP-enabled adapters in index order: every link that is administratively up, is not
/// loopback and is not a port of a bridge or bond. Throws platform::Error when netlink fails.
std::vector<NetworkAdapterConfiguration> ipEnabledAdapters();

/// Makes `addresses` with their `masks` the adapter's only IPv4 addresses. Every value is checked
/// before anything changes: InvalidIPAddress, InvalidSubnetMask, InvalidInputParameter (lists
/// empty or of different lengths).
std::uint32_t enableStatic(const NetworkAdapterConfiguration& adapter,
                           const std::vector<std::string>& addresses,
                           const std::vector<std::string>& masks);

/// Makes `gateways` the adapter's only default gateways, with `metrics` as their route metrics
/// (empty: 1 each; else one per gateway, 1 to 9999). A gateway equal to one of the adapter's
/// own addresses clears the gateways. A gateway outside the adapter's subnets, like a text that
/// is no address, is InvalidGatewayIPAddress; nothing changes then.
std::uint32_t setGateways(const NetworkAdapterConfiguration& adapter,
                          const std::vector<std::string>& gateways,
                          const std::vector<std::uint16_t>& metrics);

/// A dotted IPv4 address of four decimal numbers 0 to 255, in host byte order.
std::optional<std::uint32_t> parseIPv4(std::string_view text);
/// The prefix length (1 to 32) of a dotted subnet mask with contiguous ones.
std::optional<int> subnetMaskPrefix(std::string_view text);
/// Whether an adapter may take `address` with that prefix: not "this network" (0/8), loopback,
/// multicast or reserved (240/4, the limited broadcast included), and, for prefixes up to 30,
/// neither the network nor the broadcast address of its subnet.
bool usableHostAddress(std::uint32_t address, int prefix);

/// Win32Shutdown flags; Force may be added to each of the first four.
enum ShutdownFlags : std::int32_t { LogOff = 0, Shutdown = 1, Reboot = 2, Force = 4, PowerOff = 8 };

/// Win32_OperatingSystem.Win32Shutdown of this machine. Runs the program at the path that
/// KWM_POWER_COMMAND names (no shell) with one action word, "logoff", "halt", "reboot" or
/// "poweroff", followed by "--ignore-inhibitors" when Force is set (the words of systemctl), and
/// waits for it. Returns a Win32 code: 0 when the command succeeded, 87 for other flags, 2 when
/// no command is set or it does not exist, 5 when it may not be run, 1 when it failed.
std::uint32_t win32Shutdown(std::int32_t flags);

}  // namespace platform::wmi
