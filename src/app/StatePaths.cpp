#include "app/StatePaths.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <unistd.h>

namespace kelvaton {

std::filesystem::path ChooseStateFolder(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& dataFolder) {
    if (::access(programFolder.c_str(), W_OK) == 0)
        return programFolder;
    std::error_code ec;
    std::filesystem::create_directories(dataFolder, ec);
    return dataFolder;
}

std::filesystem::path DataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
}

std::filesystem::path StateFolder() {
    const std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
    return ChooseStateFolder(program, DataFolder());
}

} // namespace kelvaton
