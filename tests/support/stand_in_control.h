#pragma once

// Windows only: steering the stand-ins while the service code under test uses them: the
// stand-in Wintun library that this process loaded (the first adapter loads it, and it
// stays), and the stand-in cores that this process started.

#include <windows.h>

namespace orvanta::test {

// Adapters the loaded stand-in Wintun holds open; 0 when none is loaded.
int openStandInAdapters();

// Makes every following adapter creation fail with `code` (0: succeed again); nothing
// when no stand-in Wintun is loaded.
void failStandInAdapterCreation(DWORD code);

// Ends every stand-in core ("xray.exe") that this process started, as a crash would,
// and waits for each to be gone.
void killStandInCores();

// How many stand-in cores that this process started still run.
int runningStandInCores();

}  // namespace orvanta::test
