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

// Starts path in dir with args: the inherited descriptors stay, standard
// input is empty and the output goes to logName in dir. inChild, if given, runs
// in the child just before the exec, to hand it other standard streams or a
// terminal of its own.
inline pid_t StartProgram(const std::string& path, const std::filesystem::path& dir,
                          const std::vector<std::string>& args,
                          const std::string& logName = "door.log",
                          const std::function<void()>& inChild = {}) {
    const std::string log = (dir / logName).string();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (inChild) inChild();
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    std::string program = path;
    argv.push_back(program.data());
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// The exit code, 128 + the signal for a killed program, or -1 if it did not
// end within seconds (it is killed then).
inline int WaitExit(pid_t pid, int seconds = 60) {
    int status = 0;
    const bool ended = WaitUntil(
        [&] {
            const pid_t r = waitpid(pid, &status, WNOHANG);
            return r == pid || r < 0;
        },
        seconds);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
