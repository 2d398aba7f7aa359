// Messages between the manager, its clients and the dispatcher of a service: one SEQPACKET
// datagram per message, fields separated by NUL. Internal to the scm layer and ravelin-scm.
#pragma once
#include "platform/scm/scm.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::scm::wire {

using Message = std::vector<std::string>;

/// Sends one message; false when the peer is gone.
bool send(int fd, const Message& m);
/// Receives one message within `timeoutMs` (-1: no limit). 1 received, 0 peer closed, -1 timeout
/// or failure.
int receive(int fd, Message& m, int timeoutMs = -1);

void appendStatus(Message& m, const ServiceStatus& s);
/// Reads the seven status fields from m[at...]; false when they are missing.
bool readStatus(const Message& m, size_t at, ServiceStatus& s);

/// One line of the status record file, and back.
std::string statusLine(const ServiceStatus& s);
bool parseStatusLine(std::string_view line, ServiceStatus& s);
const char* stateWord(uint32_t state);

/// <runtime dir>/<lower-case name><suffix>
std::filesystem::path runtimeFile(std::string_view name, const char* suffix);

/// Reads "ImagePath" of an installed service ("" when missing).
std::string imagePath(std::string_view name);

}  // namespace platform::scm::wire
