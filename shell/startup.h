// Start-up of the machine: every state record to its start-up value and the
// fixed tables built. Hosts call StartUpMachine before RunLoop; tests call it
// to put the whole machine back to its start-up state.
#pragma once
#include <string>

// program_folder is the folder corvale.config, Roms, Disks, ... live in.
void StartUpMachine(const std::string& program_folder, unsigned seed);
void ShutDownMachine();
