#pragma once

// Windows only: runs a program for a test and waits for it.

#include <string>

namespace orvanta::test {

// Exit code of `program` started with `arguments` (the program's quoted path comes
// first on its command line), sharing this process's console and environment; -1 when
// it cannot be started or has not ended within a minute.
int runProgram(const std::wstring& program, const std::wstring& arguments);

// What a program printed, standard output and error together, beside its exit code.
struct ProgramOutput {
    int exitCode = -1;
    std::string text;
};

// As runProgram, with the program's output taken instead of shared; a program that
// prints more than the pipe holds (64 KiB) is not waited for and gives -1.
ProgramOutput runProgramForOutput(const std::wstring& program, const std::wstring& arguments);

}  // namespace orvanta::test
