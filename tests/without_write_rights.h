#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace qexconf::testing {

// Runs fn in a child process and returns its exit code (-1 when it did not exit). The
// child gives up root's right to write anywhere (it runs as "nobody"), so that a read-only
// folder or file refuses it as it refuses an operator.
inline int RunWithoutWriteRights(const std::function<int()>& fn) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(125);
        }
        ::_exit(fn());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace qexconf::testing
