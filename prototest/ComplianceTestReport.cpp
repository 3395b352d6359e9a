#include "ComplianceTest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iomanip>
#include <iostream>

namespace {

// The most runs of one second that each get a report of their own.
constexpr int MaxRunsPerSecond = 99;

} // namespace

// The name is taken by creating the file, empty, so that a second run
// started in the same second (from a script, or beside this one) keeps its
// report apart, "-2" and on after the time, instead of appending to this
// one's. A folder where no file can be made keeps the plain name, whose
// open then fails as it would have.
void ComplianceTest::SetReportFileName()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32] = {};
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &utc);
    const std::string base = std::string("qntltest-") + stamp;
    _reportFileName = base + ".txt";
    for (int run = 1; run <= MaxRunsPerSecond; ++run) {
        const std::string name = run == 1 ? base + ".txt" : base + "-" + std::to_string(run) + ".txt";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            _reportFileName = name;
            break;
        }
        if (errno != EEXIST)
            break;
    }
    std::cout << "QNT016I Report file: " << _reportFileName << std::endl;
}

// The file is opened for each piece and closed right after it, so a report
// keeps every line written before an abnormal end of the program.
bool ComplianceTest::OpenReport()
{
    if (_report.is_open())
        return true;
    if (_reportFileName.empty()) {
        std::cout << "QNT024E Report file name is missing" << std::endl;
        return false;
    }
    _report.clear();
    _report.open(_reportFileName, std::ios::out | std::ios::app);
    if (!_report.is_open()) {
        _report.setstate(std::ios::failbit);
        std::cout << "QNT025E Unable to open the report file" << std::endl;
        return false;
    }
    _report.clear();
    return true;
}

void ComplianceTest::CloseReport()
{
    if (_report.is_open())
        _report.close();
}

void ComplianceTest::WriteHeader(const std::string& timeText)
{
    _report << "Quintrel Compliance Test\n"
            << timeText << "IPv4 Address: " << _addressText << "\n"
            << "Port: " << _portText << "\n";
}

void ComplianceTest::WriteSummary()
{
    const double percentage =
        _testsRun == 0 ? 0.0 : static_cast<double>(_testsPassed) / static_cast<double>(_testsRun) * 100.0;
    _report << "Total tests run:     " << _testsRun << "\n"
            << "Total tests passed:  " << _testsPassed << "\n"
            << "Passing percentage:  " << std::setprecision(4) << percentage << "%\n"
            << "End of Report\n";
}
