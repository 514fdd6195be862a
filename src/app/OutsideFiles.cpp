#include "app/OutsideFiles.h"

#include "app/Unit1.h"

#include <QTableView>
#include <filesystem>

namespace kelvaton {

int AddOutsideFiles(TForm1& form, const std::vector<std::string>& paths) {
    if (paths.empty())
        return -1;
    std::error_code ec;
    bool anyFile = false;
    for (const std::string& p : paths)
        anyFile = anyFile || !std::filesystem::is_directory(p, ec);
    Playlist& list = form.Playlist();
    if (list.Busy()) {
        form.Dialogs().Information(anyFile ? "Time of songs read ! No load list !"
                                           : "Time of songs read ! No load songs !");
        return -1;
    }
    const int c0 = list.Count();
    form.ShowGauge(true);
    // Files next to each other go in as one "Add file", each folder as one "Add dir".
    std::vector<std::string> files;
    const auto addFiles = [&] {
        if (!files.empty())
            form.AppendRows(files, AddMode::File);
        files.clear();
    };
    for (const std::string& p : paths) {
        if (std::filesystem::is_directory(p, ec)) {
            addFiles();
            form.AppendFolder(p);
        } else {
            files.push_back(p);
        }
    }
    addFiles();
    form.SetTitleBarText(QString());
    form.ShowGauge(false);
    form.Lw->setFocus();
    if (form.SelectedRow() < 0 && list.Count() > 0)
        form.ShowItem(0);
    list.ResetGauge();
    if (list.Count() > 0)
        form.IdotPakolClick();
    return list.Count() > c0 ? c0 : -1;
}

void OpenOutsideFiles(TForm1& form, const std::vector<std::string>& paths) {
    const int first = AddOutsideFiles(form, paths);
    if (first < 0)
        return;
    form.PlayIndex = first;
    form.btnPlayClick();
}

} // namespace kelvaton
