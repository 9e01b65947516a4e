// Programs a test starts as a BBS starts a door (or the door host), and
// their exit codes.
#pragma once

#include "wait.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts Program in Dir with Args: the inherited descriptors stay, standard
// input is empty and the output goes to Log in Dir. InChild, if given, runs
// in the child just before the exec, to hand it other standard streams or a
// terminal of its own.
inline pid_t StartProgram(const std::string& Program, const std::filesystem::path& Dir,
                          const std::vector<std::string>& Args, const std::string& Log = "door.log",
                          const std::function<void()>& InChild = {}) {
    const std::string log = (Dir / Log).string();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(Dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (InChild) InChild();
    std::vector<char*> argv;
    std::vector<std::string> copy = Args;
    std::string program = Program;
    argv.push_back(program.data());
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// The exit code, 128 + the signal for a killed program, or -1 if it did not
// end within Seconds (it is killed then).
inline int WaitExit(pid_t Pid, int Seconds = 60) {
    int status = 0;
    const bool ended = WaitUntil(
        [&] {
            const pid_t r = waitpid(Pid, &status, WNOHANG);
            return r == Pid || r < 0;
        },
        Seconds);
    if (!ended) {
        kill(Pid, SIGKILL);
        waitpid(Pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
