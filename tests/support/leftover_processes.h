// Every process a test starts ends with that test. The test process is made a child
// subreaper, so that whatever its programs leave running (a daemonised multiplexer server,
// the program inside it, a job's child in a group of its own) becomes its child; at the end
// of each test any child that no live session owns fails the test, and is ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pty_testing {

// The sessions' own programs, which may outlive a test only inside an object that ends them.
void own_child(pid_t pid);
void disown_child(pid_t pid);

// The processes whose session is `session` (its leader's pid), the leader included.
std::vector<pid_t> processes_of_session(pid_t session);

// Ends the test process's children that no session owns and gives their names and pids,
// waiting a moment first for those already on their way out; zombies are reaped silently.
std::vector<std::string> end_leftover_children();

}  // namespace pty_testing
