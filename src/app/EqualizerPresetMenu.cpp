/*
 * Builds the sliders' popup menu and carries out its items. Each opening runs Refresh, which drops
 * the old preset items and makes new ones from the built-in list and the user's file. Saving and
 * importing go through KeepPresets, which merges into the list read from the file and writes it
 * whole; deleting reads, erases and writes likewise. Choosing only moves the form's sliders and
 * perhaps clicks its equalizer button, so the sliders hold the current curve and
 * SliderPositionsNow reads it back from them.
 */
#include "app/EqualizerPresetMenu.h"

#include "app/Unit1.h"
#include "playlist/AtomicFile.h"
#include "playlist/InputFile.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>

#include <algorithm>

namespace kelvaton {

namespace {

// Far more than any list of presets or preset file; a larger file is read only this far.
constexpr std::size_t ReadLimit = 4 * 1024 * 1024;

// A name fit for a line of the presets file and a menu item.
std::string CleanName(const QString& typed) {
    QString name = typed;
    // Line breaks become blanks before the trim, so "\nRock\n" ends as "Rock" and a name of
    // nothing but blanks ends empty, which SavePresetClick takes as a cancel.
    name.replace('\n', ' ').replace('\r', ' ');
    return name.trimmed().toStdString();
}

} // namespace

EqualizerPresetMenu::EqualizerPresetMenu(TForm1& form, std::function<void()> limitChanged)
    : QObject(&form), Form(form), LimitChanged(std::move(limitChanged)) {
    FMenu = new QMenu(&form);
    FMenu->setObjectName("PopupMenuEq");
    // The two separators are fixed anchors. Refresh inserts the built-in presets before the first
    // and the user's before the second; inserting repeatedly before the same anchor keeps the
    // items in list order.
    UserTop = FMenu->addSeparator();
    ToolsTop = FMenu->addSeparator();
    SavePreset1 = FMenu->addAction("Save preset…");
    SavePreset1->setObjectName("SavePreset1");
    DeletePreset1 = FMenu->addMenu("Delete preset");
    DeletePreset1->setObjectName("DeletePreset1");
    Import1 = FMenu->addAction("Import…");
    Import1->setObjectName("ImportPreset1");
    FMenu->addSeparator();
    LimitPeaks1 = FMenu->addAction("Limit peaks");
    LimitPeaks1->setObjectName("LimitPeaks1");
    LimitPeaks1->setCheckable(true);

    connect(FMenu, &QMenu::aboutToShow, this, [this] { Form.Guard([this] { Refresh(); }); });
    connect(SavePreset1, &QAction::triggered, this, [this] { Form.Guard([this] { SavePresetClick(); }); });
    connect(Import1, &QAction::triggered, this, [this] { Form.Guard([this] { ImportClick(); }); });
    // Must stay on triggered, not toggled: setChecked does not emit triggered, so Refresh and
    // LimitPeaksClick can set the check mark without running this handler again.
    connect(LimitPeaks1, &QAction::triggered, this,
            [this](bool on) { Form.Guard([this, on] { LimitPeaksClick(on); }); });
    for (QSlider* slider : Form.EqSliders) {
        slider->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(slider, &QWidget::customContextMenuRequested, this,
                [this, slider](const QPoint& at) { FMenu->popup(slider->mapToGlobal(at)); });
    }
    LimitPeaks1->setChecked(Form.Eq->LimitPeaks());
}

std::filesystem::path EqualizerPresetMenu::PresetsFile() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(QDir(config).absolutePath().toStdString()) / "kelvaton" /
           "equalizer-presets";
}

std::vector<EqualizerPreset> EqualizerPresetMenu::ReadUserPresets() const {
    const std::filesystem::path file = PresetsFile();
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return {}; // none saved yet
    return DecodeUserPresets(ReadInputFile(file, ReadLimit));
}

void EqualizerPresetMenu::WriteUserPresets(const std::vector<EqualizerPreset>& presets) {
    const std::filesystem::path file = PresetsFile();
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        throw FileError("Cannot create folder " + file.parent_path().string() + ": " + error.message());
    // User changes only after the write: if that throws, it still holds the list as last read or
    // written.
    WriteFileAtomically(file, EncodeUserPresets(presets));
    User = presets;
}

void EqualizerPresetMenu::KeepPresets(const std::vector<EqualizerPreset>& presets) {
    // Starts from the file as it is now, not from User, so presets written to it since the menu
    // opened are kept.
    std::vector<EqualizerPreset> all = ReadUserPresets();
    for (const EqualizerPreset& p : presets) {
        // A preset of the same name is replaced where it stands, so its place in the menu stays.
        // The search also covers presets just added: of two called "Rock" in one import, the later
        // one wins.
        const auto same =
            std::find_if(all.begin(), all.end(), [&](const auto& q) { return q.Name == p.Name; });
        if (same != all.end())
            *same = p;
        else
            all.push_back(p);
    }
    WriteUserPresets(all);
}

BandPositions EqualizerPresetMenu::SliderPositionsNow() const {
    BandPositions now{};
    for (std::size_t i = 0; i < PresetBandCount; ++i)
        now[i] = Form.EqSliders[i]->value();
    return now;
}

QAction* EqualizerPresetMenu::PresetAction(const EqualizerPreset& preset, const BandPositions& now) {
    auto* a = new QAction(QString::fromStdString(preset.Name), FMenu);
    a->setCheckable(true);
    // Compared as slider positions, through the same conversion Choose uses, so the check mark
    // agrees with what choosing the preset would set.
    a->setChecked(SliderPositions(preset.Gains) == now);
    // The handler holds its own copy of the preset, because the reference passed in may point into
    // User, which Refresh and WriteUserPresets replace.
    connect(a, &QAction::triggered, this,
            [this, preset] { Form.Guard([this, &preset] { Choose(preset); }); });
    Listed.push_back(a);
    return a;
}

void EqualizerPresetMenu::Refresh() {
    // Deleting a QAction also takes it out of the menu. Listed must be emptied right after, since
    // its pointers are then dangling. The built-in presets go in before the file is read, so they
    // are listed even if that read throws.
    for (QAction* a : Listed)
        delete a;
    Listed.clear();
    DeletePreset1->clear();
    LimitPeaks1->setChecked(Form.Eq->LimitPeaks());
    const BandPositions now = SliderPositionsNow();
    for (const EqualizerPreset& p : BuiltInPresets())
        FMenu->insertAction(UserTop, PresetAction(p, now));
    User.clear(); // what the menu shows, even when the file below cannot be read
    User = ReadUserPresets();
    for (const EqualizerPreset& p : User) {
        FMenu->insertAction(ToolsTop, PresetAction(p, now));
        // Copied for the handler: the loop's reference into User does not outlive the next
        // Refresh.
        const std::string name = p.Name;
        QAction* del = DeletePreset1->addAction(QString::fromStdString(name));
        connect(del, &QAction::triggered, this,
                [this, name] { Form.Guard([this, &name] { DeletePresetClick(name); }); });
    }
    UserTop->setVisible(!User.empty());
    DeletePreset1->setEnabled(!User.empty());
}

void EqualizerPresetMenu::Choose(const EqualizerPreset& preset) {
    const BandPositions positions = SliderPositions(preset.Gains);
    for (std::size_t i = 0; i < PresetBandCount; ++i)
        Form.EqSliders[i]->setValue(positions[i]);
    // Flat means -100 on all ten sliders, a coefficient of -100 / -100 = 1. Choosing such a curve
    // leaves the equalizer on or off as it was. The test comes after the sliders have moved, so an
    // equalizer turned on here starts with the new curve in place.
    const bool flat = std::all_of(positions.begin(), positions.end(), [](int p) { return p == -100; });
    if (!flat && !Form.Eq->Enabled())
        Form.btnEqOnOff->click();
}

void EqualizerPresetMenu::SavePresetClick() {
    const std::string name = CleanName(Form.Dialogs().AskText("Preset name:", QString()));
    if (name.empty())
        return;
    KeepPresets({{name, GainsOfPositions(SliderPositionsNow())}});
}

void EqualizerPresetMenu::DeletePresetClick(const std::string& name) {
    if (Form.Dialogs().Confirm(QString("Delete preset %1 ?").arg(QString::fromStdString(name))) !=
        Answer::Yes)
        return;
    std::vector<EqualizerPreset> all = ReadUserPresets();
    std::erase_if(all, [&](const EqualizerPreset& p) { return p.Name == name; });
    WriteUserPresets(all);
}

void EqualizerPresetMenu::ImportClick() {
    FileDialogSettings settings;
    settings.Title = "Import presets";
    settings.Filter = "Equalizer presets (*.eqf, *.preset)|*.eqf;*.preset|All files (*.*)|*.*";
    settings.InitialFolder = QDir::homePath();
    const QString chosen = Form.Dialogs().OpenFile(settings);
    if (chosen.isEmpty())
        return;
    const std::filesystem::path file(chosen.toStdString());
    const std::vector<EqualizerPreset> presets =
        ReadPresetFile(ReadInputFile(file, ReadLimit), file.stem().string());
    // Keeps every preset of the file but applies only the first. Keeping comes first: if the list
    // cannot be written, the exception leaves here and the sliders do not move.
    KeepPresets(presets);
    Choose(presets.front());
}

void EqualizerPresetMenu::LimitPeaksClick(bool on) {
    Form.SetLimitPeaks(on);
    // Needed when this is called directly rather than through the menu item, whose check mark has
    // then not changed by itself.
    LimitPeaks1->setChecked(on);
    LimitChanged();
}

} // namespace kelvaton
