// Which errors mean that a server was away rather than that a row failed. A row that meets a
// server failure waits for a later cycle; any other error is the row's own.
#pragma once
#include <exception>
#include <string>

namespace kwm {

class Agent;

/// The database could not be reached or lost its connection, or the directory server was down,
/// unavailable, busy or did not answer in time.
bool isServerFailure(const std::exception& e);
bool isServerFailure(const std::exception_ptr& e);

/// Forgets the statement failures the agent's connections recorded (at the start of a row).
void forgetConnectionFailures(Agent& agent);

/// Raises a statement failure of one of the agent's connections, recorded since they were last
/// forgotten, that the database server caused: the statement helpers report and swallow it, and
/// what followed from it is not the row's fault, so the row must neither be written back as done
/// nor be marked failed. Returns when there is none. (A directory step that swallows an unreachable
/// server is not counted: some steps bind to other servers that may well stay away.)
void raiseRecordedServerFailure(Agent& agent);

/// The error's description for a console line, without trailing blanks.
std::string errorDescription(const std::exception& e);

}  // namespace kwm
