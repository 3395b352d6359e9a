#include "services/FileTransferStatus.h"

namespace Quintrel {

const std::map<FileTransferStatus, const char*>& FileTransferStatusTable()
{
    static const std::map<FileTransferStatus, const char*> table{
        {0, "ready"},
        {1, "started"},
        {2, "end-point is unknown"},
        {3, "file is missing"},
        {4, "source is a folder"},
        {5, "cannot stat file"},
        {6, "local file is empty"},
        {7, "cannot create fstream"},
        {8, "cannot open file"},
        {9, "cannot rename file"},
        {10, "cannot remove file"},
        {11, "no connection for transfer"},
        {12, "unexpected reply received"},
        {13, "error"},
        {14, "block processed"},
        {15, "transfer completed"},
        {16, "state parameter missing"},
        {17, "state parameter invalid"},
        {18, "length parameter missing"},
        {19, "length parameter invalid"},
        {20, "length mismatch"},
        {21, "checksum mismatch"},
        {22, "path parameter missing"},
        {23, "path parameter invalid"},
        {24, "end-point disconnected"},
    };
    return table;
}

const char* FileTransferStatusText(FileTransferStatus code)
{
    const auto& table = FileTransferStatusTable();
    const auto found = table.find(code);
    return found == table.end() ? "error" : found->second;
}

} // namespace Quintrel
