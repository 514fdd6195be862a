#pragma once
// Names the calling thread, so tools that list a process's threads (top -H, the CPU benchmark,
// a debugger) tell the program's own threads apart.

namespace kelvaton {

// At most 15 characters are kept (the system's limit); a failure is ignored: a name is a help
// for people, never needed to run.
void NameThisThread(const char* name);

} // namespace kelvaton
