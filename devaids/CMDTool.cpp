#include "devaids/CMDTool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utf8.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/Debug.h"

extern char** environ;

namespace Custom {

namespace {

// Starts `argv[0]` with `argv`; stdout goes to `outFd` when given (-1: inherited).
// Returns the process id, or -1 with the error logged.
pid_t Spawn(const std::vector<std::string>& args, int outFd, int closeFd) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, outFd);
    }
    if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        engine::Debug::LogErrorFormat("CMDTool.ProcessCommand: cannot start \"{0}\": {1}", args[0],
                                      std::strerror(rc));
        return -1;
    }
    return pid;
}

void WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::vector<std::string> CMDTool::SplitArguments(std::string_view argument) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char ch : argument) {
        if (ch == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(ch))) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(ch);
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::string CMDTool::ProcessCommand(const std::string& command, const std::string& argument,
                                    bool UseShellExecute) {
    if (command.empty()) {
        engine::Debug::LogError("CMDTool.ProcessCommand: no program given");
        return "";
    }
    if (UseShellExecute) {
        pid_t pid = Spawn({Opener, command}, -1, -1);
        if (pid > 0) WaitFor(pid);
        return "";
    }

    std::vector<std::string> args{command};
    for (auto& w : SplitArguments(argument)) args.push_back(std::move(w));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        engine::Debug::LogErrorFormat("CMDTool.ProcessCommand: cannot start \"{0}\": {1}", command,
                                      std::strerror(errno));
        return "";
    }
    pid_t pid = Spawn(args, fds[1], fds[0]);
    close(fds[1]);
    std::string out;
    if (pid > 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
    }
    close(fds[0]);
    if (pid <= 0) return "";
    WaitFor(pid);
    // Bytes that are not UTF-8 read as U+FFFD.
    return utf8::replace_invalid(out);
}

void CMDTool::Reflect(engine::TypeBuilder<CMDTool>& t) {
    t.Name("CMDTool", "Custom")
        .Method("ProcessCommand",
                [](const std::string& command, const std::string& argument, bool useShellExecute) {
                    return ProcessCommand(command, argument, useShellExecute);
                });
}

}  // namespace Custom
