#include "app/Unit1.h"

#include "app/ControlNames.h"
#include "app/EqualizerPresetMenu.h"
#include "app/MessageTexts.h"
#include "app/StatePaths.h"
#include "app/WindowPalette.h"

#include "app/Pictures.h"
#include "app/PlaylistDrop.h"
#include "app/Unit3.h"
#include "playlist/AtomicFile.h"
#include "playlist/TMyThread.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QValidator>
#include <algorithm>
#include <chrono>
#include <thread>

namespace kelvaton {
namespace {

template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QPushButton* TextButton(QWidget* parent, const char* name, const char* text, int x) {
    auto* b = Named(new QPushButton(text, parent), name);
    b->setGeometry(x, 6, 62, 20);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QPushButton* PictureButton(QWidget* parent, const char* name, int x, const char* picture) {
    auto* b = Named(new QPushButton(parent), name);
    b->setGeometry(x, 271, 20, 20);
    b->setIconSize(QSize(16, 16));
    b->setIcon(LoadPicture(picture));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect geometry,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = Named(new QLabel(text, parent), name);
    l->setGeometry(geometry);
    l->setAlignment(align);
    QFont tiny = l->font();
    tiny.setPixelSize(9);
    l->setFont(tiny);
    return l;
}

// A vertical slider with its minimum at the top, as all of the window's vertical sliders are.
QSlider* VSlider(QWidget* parent, const QString& name, QRect geometry, int min, int max, int position) {
    auto* s = new QSlider(Qt::Vertical, parent);
    s->setObjectName(name);
    s->setGeometry(geometry);
    s->setRange(min, max);
    s->setInvertedAppearance(true);
    s->setInvertedControls(true);
    s->setValue(position);
    s->setMouseTracking(true);
    return s;
}

LevelGauge* VGauge(QWidget* parent, const char* name, int x) {
    auto* g = Named(new LevelGauge(parent), name);
    g->setGeometry(x, 202, 6, 66);
    g->setRange(0, 100);
    g->setValue(0);
    return g;
}

TSLScope* Scope(QWidget* parent, const char* name, const ScopeSettings& settings) {
    auto* w = Named(new TSLScope(parent), name);
    w->Apply(settings);
    return w;
}

// The position bar jumps to the point clicked, as players' position bars do, instead of moving by a
// page towards it; a drag from there goes on as a drag of the thumb.
class ClickToSeekStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton | QProxyStyle::styleHint(hint, option, widget, returnData);
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The find box turns every typed letter into lower case.
class LowerCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toLower();
        return Acceptable;
    }
};

const char* const BandCaptions[10] = {"30", "60", "180", "400", "600", "1K", "2K", "4K", "6K", "8K"};

} // namespace

TForm1::TForm1(WindowOptions options) : QWidget(nullptr), Options(std::move(options)) {
    setObjectName("Form1");
    CreateControls();
    CreateStages();
    ConnectHandlers();
    CreateSessionMenu();     // after "Goto now playing"
    CreateOrderMenu();       // after the menu's own items
    CreateGainMenu();        // after the order of play, which reads the stored choice
    CreateCrossfadeMenu();   // above "ReplayGain"
    CreateLoudnessItem();    // before the "ReplayGain" submenu
    new PlaylistDrop(*this); // files and folders dropped on the list
    SetUpRows();             // after PlaylistDrop: the list's own rows are dragged before files
    EqPresetMenu = new EqualizerPresetMenu(*this, [this] { SaveOrderSettings(); });
    SetUpKeys();
    FormCreate();
}

void TForm1::CreateControls() {
    SetTitleBarText(QString());
    setFixedSize(534, 291);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The application's (for the menus, tooltips and boxes) and the window's own: this window was
    // made before the application's palette changed, and its controls take the window's.
    UseLightPalette();
    setPalette(LightPalette());
    setAutoFillBackground(true);
    QFont small = font();
    small.setPixelSize(10);
    setFont(small);

    btnAddFile = TextButton(this, "btnAddFile", "Add file", 6);
    btnAdd = TextButton(this, "btnAdd", "Add dir", 70);
    btnSort = TextButton(this, "btnSort", "Sort", 134);
    btnFind = TextButton(this, "btnFind", "Find", 198);
    btnLoadList = TextButton(this, "btnLoadList", "Load list", 262);
    btnSave = TextButton(this, "btnSave", "Save list", 326);
    btnClear = TextButton(this, "btnClear", "Clear list", 390);
    btnQuit = TextButton(this, "btnQuit", "Quit", 454);

    lblKezd = Label(this, "lblKezd", "", QRect(10, 27, 42, 13));
    TrackTime = Named(new QSlider(Qt::Horizontal, this), "TrackTime");
    TrackTime->setGeometry(52, 23, 418, 15);
    TrackTime->setRange(0, 0);
    TrackTime->setMouseTracking(true);
    auto* seekStyle = new ClickToSeekStyle; // follows the application's style
    seekStyle->setParent(TrackTime);
    TrackTime->setStyle(seekStyle);
    lblVeg = Label(this, "lblVeg", "", QRect(470, 27, 42, 13), Qt::AlignRight | Qt::AlignVCenter);

    Model = std::make_unique<PlaylistTableModel>(List);
    Lw = Named(new QTableView(this), "Lw");
    Lw->setGeometry(8, 39, 517, 145);
    Lw->setModel(Model.get());
    QFont playingFont = Lw->font();
    playingFont.setBold(true);
    Model->SetPlayingFont(playingFont);
    Lw->setSelectionBehavior(QAbstractItemView::SelectRows);
    Lw->setSelectionMode(QAbstractItemView::SingleSelection);
    Lw->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Lw->setShowGrid(false);
    Lw->setWordWrap(false);
    Lw->setContextMenuPolicy(Qt::CustomContextMenu);
    Lw->setMouseTracking(true);
    Lw->verticalHeader()->hide();
    Lw->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Lw->verticalHeader()->setDefaultSectionSize(15);
    QHeaderView* header = Lw->horizontalHeader();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    header->setFixedHeight(17);
    // Widths of Filenév, No., Előadó, Cím, Album, Songs, Time, Betöltés sorszáma. Only "Előadó" may be
    // dragged wider; the others are held at their widths.
    const int widths[PlaylistEntry::FieldCount] = {0, 40, 0, 0, 0, 405, 50, 0};
    for (int c = 0; c < PlaylistEntry::FieldCount; ++c) {
        header->resizeSection(c, widths[c]);
        const bool artist = c == PlaylistTableModel::Column(PlaylistField::Artist);
        header->setSectionResizeMode(c, artist ? QHeaderView::Interactive : QHeaderView::Fixed);
    }

    KeresEdit = Named(new QLineEdit(this), "KeresEdit");
    KeresEdit->setGeometry(136, 39, 249, 20);
    QFont bold = KeresEdit->font();
    bold.setBold(true);
    KeresEdit->setFont(bold);
    KeresEdit->setValidator(new LowerCaseValidator(KeresEdit));
    KeresEdit->hide();

    PBar = Named(new QProgressBar(this), "PBar");
    PBar->setGeometry(278, 188, 187, 9);
    PBar->setTextVisible(false);
    PBar->setRange(0, 0);
    PBar->setValue(0);
    PBar->hide();
    connect(Model.get(), &PlaylistTableModel::busyChanged, this, [this] {
        PBar->setRange(0, List.GaugeMaximum());
        PBar->setValue(List.GaugeProgress());
    });

    for (int i = 0; i < 10; ++i) {
        const int x = 8 + 24 * i;
        lbl[i] = Label(this, "", "100", QRect(x, 186, 18, 13), Qt::AlignCenter);
        lbl[i]->setObjectName(QString("lbl%1").arg(i));
        EqSliders[i] = VSlider(this, QString("Eq%1").arg(i), QRect(x, 197, 15, 80), -400, 0, -100);
        lblEq[i] = Label(this, "", BandCaptions[i], QRect(x - 3, 276, 22, 13), Qt::AlignCenter);
        lblEq[i]->setObjectName(QString("lblEq%1").arg(i));
    }
    lblMasterVol = Label(this, "lblMasterVol", "10%", QRect(246, 186, 26, 13));
    trkMasterVol = VSlider(this, "trkMasterVol", QRect(248, 197, 15, 80), -100, 0, -10);
    lblMaster = Label(this, "lblMaster", "Master", QRect(242, 276, 36, 13));

    BalVU = VGauge(this, "BalVU", 270);
    JobbVU = VGauge(this, "JobbVU", 469);
    BalPPM = VGauge(this, "BalPPM", 492);
    JobbPPM = VGauge(this, "JobbPPM", 516);

    SLScope1 = Scope(this, "SLScope1", ScopeSettings::SLScope1());
    SLScope2 = Scope(this, "SLScope2", ScopeSettings::SLScope2());
    SLScope4 = Scope(this, "SLScope4", ScopeSettings::SLScope4());
    SLScope3 = Scope(this, "SLScope3", ScopeSettings::SLScope3());
    lblScopLeft = Label(this, "lblScopLeft", "Left", QRect(314, 186, 30, 13));
    lblScopRight = Label(this, "lblScopRight", "Right", QRect(404, 186, 30, 13));

    btnEqOnOff = PictureButton(this, "btnEqOnOff", 280, "EqKi");
    btnResetEq = PictureButton(this, "btnResetEq", 303, "EqValt");
    btnSoundOnOff = PictureButton(this, "btnSoundOnOff", 326, "SoundBe");
    btnVolLock = PictureButton(this, "btnVolLock", 349, "LockKi");
    btnPlay = PictureButton(this, "btnPlay", 376, "PlayKi");
    btnPause = PictureButton(this, "btnPause", 399, "PauseKi");
    btnStop = PictureButton(this, "btnStop", 422, "StopBe");
    btnLoop = PictureButton(this, "btnLoop", 445, "LoopKi");

    lblLeftVol = Label(this, "lblLeftVol", "10%", QRect(474, 186, 26, 13));
    lblRightVol = Label(this, "lblRightVol", "10%", QRect(500, 186, 26, 13));
    trkBalVol = VSlider(this, "trkBalVol", QRect(474, 197, 15, 80), -255, 0, 0);
    trkJobbVol = VSlider(this, "trkJobbVol", QRect(498, 197, 15, 80), -255, 0, 0);
    lblLeft = Label(this, "lblLeft", "Left", QRect(474, 276, 24, 13));
    lblRight = Label(this, "lblRight", "Right", QRect(498, 276, 30, 13));

    PopupMenuRendez = Named(new QMenu(this), "PopupMenuRendez");
    auto addSortItem = [this](const char* name, const char* text) {
        QAction* a = PopupMenuRendez->addAction(text);
        a->setObjectName(name);
        a->setCheckable(true);
        return a;
    };
    PopupEload = addSortItem("PopupEload", "Artist");
    PopupCim = addSortItem("PopupCim", "Title");
    PopupSorszam = addSortItem("PopupSorszam", "Read");
    PopupIdo = addSortItem("PopupIdo", "Time");
    PopupFileNev = addSortItem("PopupFileNev", "File name");
    PopupAlbum = addSortItem("PopupAlbum", "Album");
    PopupSorszam->setChecked(true);

    PopupMenuUgrik = Named(new QMenu(this), "PopupMenuUgrik");
    Gotonowplaying1 = PopupMenuUgrik->addAction("Goto now playing");
    Gotonowplaying1->setObjectName("Gotonowplaying1");

    Timer1 = Named(new ClockTimer(this), "Timer1");
    Timer1->setInterval(Timer1PeriodMs);
    Exposure = new WindowExposure(*this);

    // Moving the mouse over the list or a slider gives it the keyboard focus.
    for (QWidget* w : std::initializer_list<QWidget*>{Lw, Lw->viewport(), trkMasterVol, trkBalVol, trkJobbVol,
                                                      TrackTime}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    for (QSlider* s : EqSliders)
        s->installEventFilter(this);
    NameControls(*this);
}

void TForm1::ConnectHandlers() {
    auto on = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { Guard([&] { (this->*handler)(); }); });
    };
    auto onAction = [this](QAction* a, void (TForm1::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { Guard([&] { (this->*handler)(); }); });
    };
    on(btnClear, &TForm1::btnClearClick);
    on(btnSave, &TForm1::btnSaveClick);
    on(btnLoadList, &TForm1::btnLoadListClick);
    on(btnQuit, &TForm1::btnQuitClick);
    on(btnAddFile, &TForm1::btnAddFileClick);
    on(btnAdd, &TForm1::btnAddClick);
    on(btnSort, &TForm1::btnSortClick);
    on(btnFind, &TForm1::btnFindClick);
    on(btnPlay, &TForm1::btnPlayClick);
    on(btnStop, &TForm1::btnStopClick);
    on(btnPause, &TForm1::btnPauseClick);
    on(btnLoop, &TForm1::btnLoopClick);
    on(btnResetEq, &TForm1::btnResetEqClick);
    on(btnEqOnOff, &TForm1::btnEqOnOffClick);
    on(btnSoundOnOff, &TForm1::btnSoundOnOffClick);
    on(btnVolLock, &TForm1::btnVolLockClick);

    auto onSlider = [this](QSlider* slider, void (TForm1::*handler)()) {
        connect(slider, &QSlider::valueChanged, this,
                [this, handler] { Guard([&] { (this->*handler)(); }); });
    };
    for (QSlider* s : EqSliders)
        onSlider(s, &TForm1::EqChange);
    onSlider(trkMasterVol, &TForm1::EqChange);
    onSlider(trkBalVol, &TForm1::trkBalVolChange);
    onSlider(trkJobbVol, &TForm1::trkJobbVolChange);
    // Only a move by the user seeks: dragging (every position), clicking, keys. Progress moves the
    // bar through setValue, which triggers no action.
    // A click is told twice (the handle is put there, then the press is a move), and a release
    // after a drag tells the place once more: a place already sought to is not sought again, which
    // would flush the sound again.
    connect(TrackTime, &QSlider::actionTriggered, this, [this] {
        if (SettingTrackTime || TrackTime->sliderPosition() == SoughtTrackTime)
            return;
        SoughtTrackTime = TrackTime->sliderPosition();
        Guard([this] { TrackTimeUserChange(); });
    });
    connect(Timer1, &ClockTimer::timeout, this, [this] { Guard([this] { Timer1Timer(); }); });
    connect(Lw, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuUgrik->popup(Lw->viewport()->mapToGlobal(at)); });
    onAction(Gotonowplaying1, &TForm1::Gotonowplaying1Click);

    onAction(PopupEload, &TForm1::PopupEloadClick);
    onAction(PopupCim, &TForm1::PopupCimClick);
    onAction(PopupSorszam, &TForm1::PopupSorszamClick);
    onAction(PopupIdo, &TForm1::PopupIdoClick);
    onAction(PopupFileNev, &TForm1::PopupFileNevClick);
    onAction(PopupAlbum, &TForm1::PopupAlbumClick);

    connect(KeresEdit, &QLineEdit::textChanged, this, [this] { Guard([this] { KeresEditChange(); }); });
    KeresEdit->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == KeresEdit) {
        if (event->type() == QEvent::KeyRelease)
            Guard([&] { KeresEditKeyUp(static_cast<QKeyEvent*>(event)->key()); });
        else if (event->type() == QEvent::FocusOut)
            KeresEditExit();
        return QWidget::eventFilter(watched, event);
    }
    if (watched == Lw->viewport()) {
        const QEvent::Type type = event->type();
        const bool button = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                            type == QEvent::MouseButtonRelease;
        if (button && ListAreaMouse(static_cast<QMouseEvent*>(event)))
            return true;
    }
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        QWidget* w = qobject_cast<QWidget*>(watched);
        if (w == Lw->viewport())
            w = Lw;
        if (w && !w->hasFocus())
            w->setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::ListAreaMouse(QMouseEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
         type != QEvent::MouseButtonRelease) ||
        event->button() != Qt::LeftButton)
        return false;
    if (type == QEvent::MouseButtonRelease) {
        const bool eaten = BlankPress;
        BlankPress = false;
        return eaten;
    }
    // The whole list area takes a double-click, also below the rows and on an empty list (the
    // view's own doubleClicked signal comes only over a row). The first click of the pair has
    // already selected the row under the pointer, if any.
    if (type == QEvent::MouseButtonDblClick)
        Guard([this] { LwDblClick(); });
    // A click on the blank space below the rows leaves the selection as it is (the view would
    // clear it), so a double-click there plays the selected row.
    BlankPress = !Lw->indexAt(event->position().toPoint()).isValid();
    return BlankPress;
}

void TForm1::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TForm1::ShowError(const QString& text) {
    ErrorBoxShowing = true;
    Options.Dialogs->Error(text);
    ErrorBoxShowing = false;
}

void TForm1::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}

void TForm1::SetTitleBarText(const QString& text) {
    AddedTitle = text;
    // Qt adds " — " and the program's name to a window title; a blank title would read "  — Kelvaton".
    // With nothing to show, the title is the program's name, which Qt then does not repeat.
    setWindowTitle(text.trimmed().isEmpty() ? QGuiApplication::applicationDisplayName() : text);
}

int TForm1::SelectedRow() const {
    // With several rows selected, the current one counts: the row last clicked. When a Ctrl+click
    // has just unselected it, the first of those still selected.
    const QItemSelectionModel* selection = Lw->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        return -1;
    return std::min_element(rows.begin(), rows.end(),
                            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); })
        ->row();
}

std::filesystem::path TForm1::LastListFile() const {
    return Options.StateFolder / "Kelvaton.List";
}

// ---- Start-up and shutdown -------------------------------------------------------------------------

void TForm1::FormCreate() {
    // An error in any step is shown and ends the start-up steps; the window opens all the same.
    Guard([this] {
        ReadDeviceVolume();
        StartLoadList();
        StartLoad();
        ResumeAtStart();
        if (Options.CompletionForm) {
            // The completion window stands over the splash for a moment; no events run meanwhile.
            std::unique_ptr<TForm3> done = std::move(Options.CompletionForm);
            done->show();
            done->repaint();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(Options.CompletionMs));
        }
        SLScope3->SetChannelMode(TSLScopeChannelMode::cmLine);
        SLScope4->SetChannelMode(TSLScopeChannelMode::cmLine);
        SLScope1->SetChannelMode(TSLScopeChannelMode::cmBar);
        SLScope2->SetChannelMode(TSLScopeChannelMode::cmBar);
        RotIndex = 0;
    });
    // Whatever happened: the completion window is gone once start-up has ended.
    Options.CompletionForm.reset();
}

bool TForm1::FormCloseQuery() {
    const Answer answer = Options.Dialogs->Confirm(MessageText::Quit);
    repaint();
    return answer != Answer::No;
}

bool TForm1::SaveStateFile(const std::function<void()>& write, std::string& error) {
    try {
        write();
        return false;
    } catch (const FileError& e) {
        // Where the state lived cannot be written (a folder made read-only, a full disk, a folder
        // in the file's place): the user's data folder takes it, as it would at start-up.
        if (Options.DataFolder.empty() || Options.StateFolder == Options.DataFolder) {
            if (error.empty())
                error = e.what();
            return false;
        }
    }
    const std::filesystem::path left = Options.StateFolder;
    Options.StateFolder = Options.DataFolder;
    std::error_code ec;
    std::filesystem::create_directories(Options.StateFolder, ec);
    try {
        write();
        // The next start of this program reads from here, not the older files it left behind.
        NoteStateMoved(left, Options.StateFolder);
    } catch (const FileError& e) {
        if (error.empty())
            error = e.what();
    }
    return true;
}

bool TForm1::FormClose() {
    // Unlike the other steps, a state file that cannot be written anywhere does not keep the window
    // open: the user could not close the program at all. It is shown once, after the other steps.
    bool ok = false;
    std::string stateError;
    Guard([&] {
        SaveStateFile([this] { QuitSave(); }, stateError);
        // A running duration scan completes first, its steps still running here.
        FTimeThread.reset();
        // A running "Measure loudness" stops, keeping what it measured.
        EndMeasuring(stateError);
        // The sound ends before the list is written. The player itself stays until the window goes,
        // so a window kept open by a failed step below still has a working player.
        RecordResumePlace();
        Player->Close();
        // The two files are read back from one folder: when the list moves, the state file follows.
        if (SaveStateFile([this] { QuitSaveList(); }, stateError))
            SaveStateFile([this] { QuitSave(); }, stateError);
        SaveOrderSettings(); // where the other two went
        ok = true;
    });
    if (!stateError.empty())
        ShowError(QString::fromUtf8(stateError));
    if (ok) {
        EndRunning();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->update();
    }
    return ok;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery() || !FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::btnQuitClick() {
    close();
}

} // namespace kelvaton
