#include "ComplianceTest.h"

#include <iomanip>
#include <iostream>

void ComplianceTest::SetReportFileName()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32] = {};
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &utc);
    _reportFileName = std::string("qntltest-") + stamp + ".txt";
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
