// Starts a program, waits for it and writes its exit code to a file, so that
// a test script learns the code the program itself returned.
//
// usage: quill_game_launcher CODE-FILE PROGRAM
// The program runs in the current folder with this process's environment.
// CODE-FILE gets the exit code as a signed decimal number and a line end once
// the program has ended. The program runs in a job that ends it when this
// process goes away, so that ending the launcher ends the program too.
//
// Why not the loader's own exit status: on a busy machine the system may end
// a program's process by force after its last thread has finished (it gives
// the process a second to leave), and the status then says "killed" whatever
// the program returned. The code recorded by the system stays the program's.
#include <windows.h>

#include <stdio.h>

#include <string>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: quill_game_launcher CODE-FILE PROGRAM\n");
        return 2;
    }
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        fprintf(stderr, "cannot make a job (error %lu)\n", GetLastError());
        return 2;
    }
    std::string command = std::string("\"") + argv[2] + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
        fprintf(stderr, "cannot start %s (error %lu)\n", argv[2], GetLastError());
        return 2;
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        fprintf(stderr, "cannot put the program in the job (error %lu)\n", GetLastError());
        TerminateProcess(process.hProcess, 2);
        return 2;
    }
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code)) {
        fprintf(stderr, "no exit code (error %lu)\n", GetLastError());
        return 2;
    }
    FILE *out = fopen(argv[1], "w");
    if (!out || fprintf(out, "%ld\n", (long)(LONG)code) < 0 || fclose(out) != 0) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 2;
    }
    return (int)code;
}
