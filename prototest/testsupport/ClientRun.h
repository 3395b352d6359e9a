#pragma once

// Runs the qntltest program as a real process, optionally against the
// scripted fake device, in a temporary working directory of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "testsupport/BuildPath.h"
#include "testsupport/TempFolder.h"

namespace qntltest_support {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A fresh folder below the system's temporary folder, named by the tag and
// removed with the object (testsupport/TempFolder.h).
class TempDir : public QntlTestSupport::TempFolder {
public:
    explicit TempDir(const std::string& tag) : QntlTestSupport::TempFolder(Name(tag)) {}

private:
    // A folder's name holds no "/".
    static std::string Name(std::string tag)
    {
        for (char& c : tag)
            if (c == '/')
                c = '_';
        return "qntltest_" + tag;
    }
};

// Waits for the child; a child still running after `limit` is killed, so a
// hanging run fails the test instead of hanging it.
inline int WaitChild(pid_t pid, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2000 - WTERMSIG(status);
}

// The scripted device: one Python process serving one connection.
class FakeDevice {
public:
    FakeDevice(const fs::path& dir, const std::string& scenario) : _dir(dir)
    {
        fs::create_directories(ReceivedDir());
        const std::string portFile = (dir / "port").string();
        const std::string stateFile = StateFile().string();
        const std::string received = ReceivedDir().string();
        const char* const fakeDevice = QNTLTEST_FAKE_DEVICE;
        _pid = ::fork();
        if (_pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execl(QNTLTEST_PYTHON, QNTLTEST_PYTHON, fakeDevice, "--scenario", scenario.c_str(),
                    "--port-file", portFile.c_str(), "--state-file", stateFile.c_str(), "--files-dir",
                    received.c_str(), "--lifetime", "120", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(portFile) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string text = ReadFile(portFile);
        _port = text.empty() ? 0 : std::stoi(text);
    }
    ~FakeDevice() { Finish(); }

    int Port() const { return _port; }
    fs::path StateFile() const { return _dir / "state.json"; }
    fs::path ReceivedDir() const { return _dir / "received"; }

    // Waits for the device to end after its connection; the state file is
    // written then.
    void Finish()
    {
        if (_pid > 0) {
            WaitChild(_pid, std::chrono::seconds(15));
            _pid = -1;
        }
    }

private:
    fs::path _dir;
    pid_t _pid = -1;
    int _port = 0;
};

struct ClientResult {
    int exitCode = 0;
    std::string output;
    fs::path workDir;

    // The one report file of the run, or empty.
    std::string Report() const
    {
        for (const auto& entry : fs::directory_iterator(workDir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("qntltest-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt")
                return ReadFile(entry.path());
        }
        return {};
    }
    bool HasReport() const
    {
        for (const auto& entry : fs::directory_iterator(workDir))
            if (entry.path().filename().string().rfind("qntltest-", 0) == 0)
                return true;
        return false;
    }
    // The report's result lines that begin with the given outcome.
    std::vector<std::string> Results(const std::string& outcome) const
    {
        std::vector<std::string> found;
        for (const auto& line : Lines(Report()))
            if (line.rfind(outcome + " [", 0) == 0)
                found.push_back(line);
        return found;
    }
    std::string LogText() const
    {
        std::string all;
        for (const auto& entry : fs::directory_iterator(workDir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("qntltest.", 0) == 0)
                all += ReadFile(entry.path());
        }
        return all;
    }
};

// Runs qntltest with the arguments in `workDir`. With `removeWorkDir` the
// child removes its own working directory before it starts, so no file
// can be created there (this holds for root too).
inline ClientResult RunClient(const fs::path& workDir, const std::vector<std::string>& args,
                              bool removeWorkDir = false)
{
    ClientResult result;
    result.workDir = workDir;
    const fs::path outFile = workDir.parent_path() / (workDir.filename().string() + ".out");
    // The argument list is made before the fork: the child of a threaded
    // program must not allocate.
    const char* const program = QNTLTEST_PROGRAM;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(workDir.c_str()) != 0)
            ::_exit(126);
        if (removeWorkDir)
            ::rmdir(workDir.c_str());
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    result.exitCode = WaitChild(pid, std::chrono::seconds(180));
    result.output = ReadFile(outFile);
    std::error_code ec;
    fs::remove(outFile, ec);
    if (removeWorkDir)
        fs::create_directories(workDir);
    return result;
}

} // namespace qntltest_support
