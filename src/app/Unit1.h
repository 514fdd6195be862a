#pragma once
// TForm1, the main window: its controls, its start-up and shutdown steps and the handlers of its
// buttons. The handlers keep their historical names and delegate the real work to the playlist,
// transport and volume code; every handler runs through Guard(), the application's error box.
//
// Main thread only.

#include "app/ClockTimer.h"
#include "app/LevelGauge.h"
#include "app/OrderSettings.h"
#include "app/PlaylistTableModel.h"
#include "app/QtMainThreadPoster.h"
#include "app/RepaintPoster.h"
#include "app/TSLScope.h"
#include "app/Unit3.h"
#include "app/UserDialogs.h"
#include "app/WindowExposure.h"
#include "audio/ALAudioMixer.h"
#include "audio/ALDSAudioOut.h"
#include "audio/ALDSAudioPlayer.h"
#include "eq/ALGraphicEqualizer.h"
#include "meters/ALAudioToReal.h"
#include "meters/ALPPMMeter.h"
#include "meters/ALSpectrum.h"
#include "meters/ALVUMeter.h"
#include "platform/DeviceVolume.h"
#include "platform/SinkList.h"
#include "playlist/LoudnessCache.h"
#include "playlist/LoudnessScan.h"
#include "playlist/RowBuilder.h"
#include "playlist/Transport.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QMouseEvent;
class QAction;
class QProgressBar;
class QPushButton;
class QSlider;
class QTableView;
class QTimer;

namespace kelvaton {

class TMyThread;
class EqualizerPresetMenu;

// What the window needs from its surroundings; tests pass their own.
struct WindowOptions {
    IUserDialogs* Dialogs = nullptr;   // required
    std::filesystem::path StateFolder; // where "Kelvaton.List" and "Kelvaton.Last" live
    // The user's data folder: where both files go at Quit when they cannot be written in StateFolder.
    // Empty: nowhere else.
    std::filesystem::path DataFolder;
    std::unique_ptr<TForm3> CompletionForm; // shown for CompletionMs during start-up, then destroyed
    int CompletionMs = 500;
    std::string OutputDevice = "Default"; // the sound output's device; tests may choose "None"
    std::string AddFileFolder;            // initial folder of "Add file"; the user's home when empty
    std::string AddDirFolder;             // folder "Add dir" proposes; the user's music folder when empty
    // The program's cache folder, where measured loudness is kept; empty: $XDG_CACHE_HOME/kelvaton.
    std::filesystem::path CacheFolder;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(WindowOptions options);
    ~TForm1() override;

    // --- Controls (object names equal the member names) -----------------------------------------
    QPushButton *btnAddFile, *btnAdd, *btnSort, *btnFind, *btnLoadList, *btnSave, *btnClear, *btnQuit;
    QLabel *lblKezd, *lblVeg;
    QSlider* TrackTime;
    QTableView* Lw;
    QLineEdit* KeresEdit;
    QProgressBar* PBar;
    QLabel* lbl[10];
    QSlider* EqSliders[10]; // Eq0 ... Eq9 (the name Eq itself is the equalizer stage)
    QLabel* lblEq[10];
    QLabel* lblMasterVol;
    QSlider* trkMasterVol;
    QLabel* lblMaster;
    LevelGauge *BalVU, *JobbVU, *BalPPM, *JobbPPM;
    TSLScope *SLScope1, *SLScope2, *SLScope3, *SLScope4;
    QLabel *lblScopLeft, *lblScopRight;
    QPushButton *btnEqOnOff, *btnResetEq, *btnSoundOnOff, *btnVolLock;
    QPushButton *btnPlay, *btnPause, *btnStop, *btnLoop;
    QLabel *lblLeftVol, *lblRightVol;
    QSlider *trkBalVol, *trkJobbVol;
    QLabel *lblLeft, *lblRight;
    QMenu* PopupMenuRendez;
    QAction *PopupEload, *PopupCim, *PopupSorszam, *PopupIdo, *PopupFileNev;
    QAction* PopupAlbum; // after the others: each album in its order of discs and tracks
    QMenu* PopupMenuUgrik;
    // The equalizer sliders' right-click menu: presets and "Limit peaks" (EqualizerPresetMenu.h).
    EqualizerPresetMenu* EqPresetMenu;
    QAction* Gotonowplaying1;
    // The 200 ms timer: rides the repaint tick, so its work costs the main thread no wake-up of its own.
    ClockTimer* Timer1;
    static constexpr int Timer1PeriodMs = 200;
    // Stops the repaint tick's painting while the window cannot be seen.
    WindowExposure* Exposure;

    // --- Processing stages, connected as Player -> Mix -> Eq -> output -> as heard: (spectrum, waveform,
    //     VU, PPM)
    std::unique_ptr<TALDSAudioPlayer> Player;
    std::unique_ptr<TALAudioMixer> Mix;
    std::unique_ptr<TALGraphicEqualizer> Eq;
    std::unique_ptr<TALSpectrum> ALSpectrum1;
    std::unique_ptr<TALDSAudioOut> ALDSAudioOut1;
    std::unique_ptr<TALAudioToReal> ALAudioToReal1;
    std::unique_ptr<TALVUMeter> ALVUMeter1;
    std::unique_ptr<TALPPMMeter> ALPPMMeter1;
    // The default output's left/right volume.
    std::unique_ptr<DeviceVolume> WaveOut;

    // --- State shared by the handlers ---------------------------------------------------------------
    // The row being played or played last (the transport's).
    int PlayIndex() const { return FTransport.PlayIndex(); }
    void SetPlayIndex(int row) { FTransport.SetPlayIndex(row); }
    // What plays and what follows: the window's handlers and the session bus ask the same object.
    const Transport& PlayTransport() const { return FTransport; }
    int SortKey = 0;
    bool VolLock = false;
    int RotIndex = 0;

    // The playlist the list view shows: its rows, the gauge and the busy rule.
    kelvaton::Playlist& Playlist() { return List; }
    // The selected row of the list, -1 when none. With several selected, the current one (the row last
    // clicked).
    int SelectedRow() const;
    // The skin's added title: what the title bar shows.
    QString TitleBarText() const { return AddedTitle; }
    void SetTitleBarText(const QString& text);

    // --- Start-up and shutdown ---------------------------------------------------------------------
    void StartLoadList();

    // --- Playlist (list view, busy rule, playlist files) ---------------------------------------------
    void ShowItem(int row);
    // Renumbers the list's rows from their positions.
    void Atszamoz() { List.Atszamoz(); }
    void btnSaveClick();
    void btnLoadListClick();
    // The information box telling how many entries of playlist files were not local files and were
    // skipped; nothing when none was.
    void TellSkippedEntries(std::size_t skipped);
    void btnQuitClick();

    // --- Transport ---------------------------------------------------------------------------------
    void btnPlayClick();
    void btnStopClick();
    void btnPauseClick();
    void btnLoopClick();
    void LwDblClick();
    // The keys' seek: the playing song ms milliseconds on (negative: back), held within the song.
    void SeekBy(int ms);
    // The media keys' play/pause: pauses and resumes what plays; while stopped, Play.
    void PlayPauseKey();
    void Timer1Timer();
    void PlayerProgress(int startFrame, int endFrame, int currentFrame);
    // The list marks the row that plays (bold, a triangle by its number), playing or paused; none
    // while stopped and after a start that failed.
    void MarkPlayingRow();
    // The application title (what the desktop shows as the program's name; the taskbar text).
    static QString ApplicationTitle();
    static void SetApplicationTitle(const QString& title);

    // --- Volume, mute and equalizer controls ------------------------------------------------------------
    void ALVUMeter1ValueChange(TALCommonMeter& sender, int channel, double value, double maximum);
    void ALPPMMeter1ValueChange(TALCommonMeter& sender, int channel, double value, double maximum);

    // --- Last-state file ---------------------------------------------------------------------------------
    std::filesystem::path LastStateFile() const;

    // --- Adding files and folders, the duration scan -------------------------------------------------
    void btnAddFileClick();
    void btnAddClick();
    void IdotPakolClick();
    // Appends a row for each file, numbered on from the list's end, the gauge counting them: the
    // row building of "Add file" (AddMode::File) and "Add dir" (AddMode::Dir). No busy check, no scan.
    void AppendRows(const std::vector<std::string>& files, AddMode mode);
    // Every song of a folder tree as "Add dir" adds them; false, with nothing done, when it is no
    // folder. No busy check, no scan.
    bool AppendFolder(const std::string& folder);
    // The last duration scan started, or none.
    TMyThread* TimeThread() const { return FTimeThread.get(); }

    // --- Sorting and searching -----------------------------------------------------------------------
    // A sort menu item: sort by that field, renumber, tick the item.
    void SortBy(PlaylistField sortKey);
    void btnFindClick();
    void KeresEditKeyUp(int key);

    // --- Order of play: the list's menu items "Repeat list" / "Stop at end" and "Shuffle" -----------
    QAction *RepeatList1, *StopAtEnd1, *Shuffle1;
    QAction* EveryFormat1; // "Every format and tag": checked, every decodable format and its full tags
    OrderSettings PlayOrderChoice() const {
        return {FTransport.End(), FTransport.Shuffle(), EveryFormatAndTag, Eq->LimitPeaks()};
    }
    // What the menu items do (and the session bus's LoopStatus and Shuffle): tick the item, keep it.
    void SetListEnd(ListEnd end);
    void SetShuffle(bool on);
    void SetEveryFormatAndTag(bool on);
    // --- Loudness: the list's submenu "ReplayGain" (Unit1Gain.cpp) -----------------------------------
    QMenu* ReplayGain1;
    QAction *GainOff1, *GainTrack1, *GainAlbum1, *GainAutomatic1, *PreventClipping1;
    QMenu* Preamp1;                    // "-12 dB" … "+12 dB" in steps of 3
    std::vector<QAction*> PreampItems; // in that order
    QMenu* Fallback1;                  // "Fallback gain": "None", then the preamp's steps
    QAction* FallbackNone1;
    std::vector<QAction*> FallbackItems; // "-12 dB" … "+12 dB"
    const ReplayGainSettings& ReplayGainChoice() const { return FGain; }
    // What the menu's items do: tick them, keep the choice, and apply it to what plays at once.
    void SetReplayGain(const ReplayGainSettings& settings);
    // The level the file at path plays at with the present choice (1.0 without loudness values).
    double GainFactorOf(const std::string& path) const;
    // "Limit peaks" (the equalizer's menu): both the equalizer's curve and a file's level above full
    // scale are limited instead of clamped. Stores nothing; the caller keeps the choice.
    void SetLimitPeaks(bool on);
    // "Measure loudness" (Unit1Loudness.cpp): the selected rows, or all, measured in the background;
    // LoudnessBar shows how far. Measuring() while it runs, and the item reads "Cancel measuring".
    QAction* MeasureLoudness1 = nullptr;
    QProgressBar* LoudnessBar = nullptr;
    void MeasureLoudness1Click();
    bool Measuring() const { return FLoudnessScan != nullptr; }
    std::filesystem::path LoudnessFile() const;
    // Next and Previous (the session bus's): the row after or before the playing one in the chosen
    // order, played; Next on the last row with "Stop at end" stops.
    void NextClick();
    void PrevClick();
    // --- Several rows: selecting, removing and moving them, the list's keys ----------------------------
    // Where the single selected row counted, the current row counts now (SelectedRow()): the row last
    // clicked, while Ctrl+click and Shift+click select several.
    QAction* Remove1; // "Remove" in the list's right-click menu
    // The selected rows, ascending.
    std::vector<int> SelectedRows() const;
    // Selects exactly these rows, current the row given (-1: the first of them), and scrolls to it.
    void SelectRows(const std::vector<int>& rows, int current);
    // "Remove" and the Delete key: removes the selected rows.
    void Remove1Click();
    // Ctrl+Up (step -1) and Ctrl+Down (+1): the selected rows one place up or down.
    void MoveSelectedRows(int step);
    // Rows dragged within the list and dropped into the gap before row `before` (the row count: at
    // the end).
    void DropRows(const std::vector<int>& rows, int before);
    // Space on the list: pauses and resumes; while stopped plays the current row as Enter does.
    void LwSpace();

    // --- The list menu's "Stop after this song", "Resume where I left off", "Sound output" -----------
    // (Unit1Resume.cpp, Unit1Output.cpp)
    QAction *StopAfterSong1, *Resume1;
    QMenu* SoundOutput1; // "Default", then the server's outputs by their descriptions
    // "Stop after this song": once, the end of the playing row stops the player.
    void SetStopAfterSong(bool on);
    // "Resume where I left off": Quit records the playing row and its place, the next start shows
    // them and Play goes on from there; not after a run that did not end by Quit.
    void SetResume(bool on);
    // Where the last run's Quit left off, when this start resumes it: the row and its place in
    // milliseconds, until Play (of that row) has gone there.
    std::optional<std::pair<int, std::int64_t>> ResumePlace() const;
    // The output chosen: "Default" or an output's description. Choosing one moves the playing stream
    // there, and the Left and Right sliders show and set its volume.
    const std::string& SoundOutputChoice() const { return FSoundOutput; }
    void SetSoundOutput(const std::string& choice);
    // The server's outputs: the menu follows them; a chosen output that is gone gives "Default".
    void FollowSoundOutputs();

    // --- "Crossfade" in the list's menu (Unit1Crossfade.cpp) -----------------------------------------
    QMenu* Crossfade1;                    // "Off", "2 s", "5 s", "10 s", then "Crossfade on manual jumps"
    std::vector<QAction*> CrossfadeItems; // the lengths, in that order
    QAction* CrossfadeManual1;            // "Crossfade on manual jumps"
    // Seconds over which a row fades into the next of another album; 0: off (rows join without a gap).
    int CrossfadeSeconds() const { return FCrossfadeSeconds; }
    void SetCrossfade(int seconds);
    // "Crossfade on manual jumps": a row the user starts while another plays fades in over it.
    bool CrossfadeOnManualJumps() const { return FCrossfadeManual; }
    void SetCrossfadeOnManualJumps(bool on);
    // The other player: while a fade runs it plays the row fading out, which it took over from
    // Player as the fade began (the two change places, so the row plays on unbroken); made at the
    // first crossfade. Player and FadePlayer each feed a mixer input of their own for good.
    std::unique_ptr<TALDSAudioPlayer> FadePlayer;
    bool Crossfading() const { return Fading; }
    // The mixer's inputs of Player and of FadePlayer: which is which changes at each fade.
    TALAudioMixerChannelItem& PlayerChannel() { return Mix->Channel(PlayerInput); }
    TALAudioMixerChannelItem& FadeChannel() { return Mix->Channel(1 - PlayerInput); }

    // Shows the gauge PBar (which follows the playlist's gauge) and hides the two scope labels, or the
    // reverse.
    void ShowGauge(bool show);

    // Runs one handler: an exception that leaves it is shown in the application's error box and the
    // program goes on with the state the handler reached.
    void Guard(const std::function<void()>& handler);

    // Lets pending user-interface events run (between rows of a long operation).
    static void ProcessPendingEvents();
    // Where the window asks the person (message boxes, dialogs).
    IUserDialogs& Dialogs() { return *Options.Dialogs; }
    // The position bar's next move seeks even to the place it was sought to last (a move told
    // twice by the bar is otherwise sought once).
    void ForgetSoughtPlace() { SoughtTrackTime = -1; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- Handlers and steps only the window itself runs (its connections, its start and close) ----
    // Start-up and shutdown
    // Where "Kelvaton.List" is read and written.
    std::filesystem::path LastListFile() const;
    void FormCreate();
    void QuitSaveList();
    // The shutdown steps after "Quit ?" was answered; false when a step failed (the window stays).
    // A state file that can be written neither where the state lives nor in the data folder is
    // reported once and does not keep the window open.
    bool FormClose();
    // Playlist
    void btnClearClick();
    // "Load list" of another program's playlist file (M3U, M3U8, PLS, XSPF) after the list was
    // emptied: its local files become rows as "Add file" makes them, then the duration scan runs;
    // how many entries were not local files is told at the end.
    void LoadForeignList(const std::filesystem::path& file);
    // Transport
    void Gotonowplaying1Click();
    void TrackTimeUserChange();
    static QString AppTitle; // the application title; "Kelvaton" at program start
    // Volume, mute and equalizer controls
    void EqChange();
    void btnResetEqClick();
    void btnEqOnOffClick();
    void btnSoundOnOffClick();
    void btnVolLockClick();
    void trkBalVolChange();
    void trkJobbVolChange();
    void SetVol();
    // Reads the default output's volume into the two output-volume sliders (left first); shows it
    // only, writes nothing back.
    void ReadDeviceVolume();
    // Last-state file
    void QuitSave();
    void StartLoad();
    // Sorting and searching
    void btnSortClick();
    void PopupAlbumClick();
    void PopupEloadClick() { SortBy(PlaylistField::Artist); }
    void PopupCimClick() { SortBy(PlaylistField::Title); }
    void PopupSorszamClick() { SortBy(PlaylistField::LoadNumber); }
    void PopupIdoClick() { SortBy(PlaylistField::Time); }
    void PopupFileNevClick() { SortBy(PlaylistField::Path); }
    // Ticks the menu item of sortKey and unticks the others (none for an unknown key).
    void TickSortItem(int sortKey);
    // Sorts with sort (which returns where each row went), keeping the selection on its entries,
    // remembers sortKey and ticks its item.
    void SortRows(int sortKey, const std::function<std::vector<int>()>& sort);
    void KeresEditChange();
    void KeresEditExit();
    // Order of play
    // Where the choices are kept between runs ("Kelvaton.Settings", beside "Kelvaton.Last").
    std::filesystem::path OrderSettingsFile() const;
    // Several rows; the poster of main-thread work
    // Extended selection, dragging rows, "Remove", the list's keys; from the constructor.
    void SetUpRows();
    IMainThreadPoster& Poster() { return FPoster; }

    // The window's keys (Unit1Keys.cpp); from the constructor.
    void SetUpKeys();
    // The Pause media key: pauses what plays, does nothing else.
    void MediaPauseKey();

    void CreateControls();
    void CreateStages();
    void UpdateTimeLabels();
    // Sets a button's picture by name.
    static void SetPicture(QPushButton* button, const char* name);
    void ConnectHandlers();
    // "Quit ?": true when the window may close.
    bool FormCloseQuery();
    // Runs a step that writes a state file. When it fails with a file error, the state moves to the
    // data folder (when there is one and it is not already there) and the step runs again there.
    // A failure that remains is kept in error (only the first one) and not raised. True when the
    // state moved during this call.
    bool SaveStateFile(const std::function<void()>& write, std::string& error);
    void ShowError(const QString& text);
    // The sound server lost the sink the song played on (or went away itself): the song stops, as
    // the Stop button stops it, and an error box says so, instead of the song running on unheard.
    void OutputDeviceLost();

    // Mouse buttons on the list's rows area: the double-click and clicks on the blank space. True
    // when the view must not see the event.
    bool ListAreaMouse(QMouseEvent* event);

    // Rows joined without a gap (Unit1Join.cpp).
    // Tells the player which file follows the playing one, the row the transport's end of the row
    // would start (none with Loop, which repeats the row itself, while stopped, and while an error
    // box is open): the timer's tick and every start keep it current.
    void OfferNextRow();
    void OfferRow(bool joinable); // what follows is offered to the player, or withdrawn
    // The player's joined file is heard: the row that holds it becomes the playing row, as the
    // timer's advance would have made it.
    void PlayerJoined();
    // The title bar and the application title of a row that starts playing.
    void ShowPlayingRow(const PlaylistEntry& row);

    // The level of each row (Unit1Gain.cpp). StartRowGain: the row handed to the player starts at
    // its level; OfferRowGain: the level of the row offered to join (empty: none); JoinedRowGain:
    // the joined row is heard; ApplyGains: the choice changed.
    void CreateGainMenu();
    void ShowGainChoice();
    void StartRowGain(const std::string& path);
    void OfferRowGain(const std::string& path);
    void JoinedRowGain();
    void ApplyGains();
    // The measured loudness of the file, where it was measured (empty otherwise).
    ReplayGainValues MeasuredValuesOf(const std::string& path) const;
    void CreateLoudnessItem();
    void ShowLoudnessBar(bool show);
    // The bar at rest and the item back to "Measure loudness", once the scan has ended.
    void ShowMeasuringEnded();
    // FormClose: a running scan ended, what it measured kept; a record that cannot be written
    // gives its text to error (when that is empty) and does not keep the window open.
    void EndMeasuring(std::string& error);
    LoudnessCache& Loudness() const;

    // The order of play (Unit1Order.cpp).
    void CreateOrderMenu();
    void ShowOrderChoice();
    // Everything "Kelvaton.Settings" keeps, as it is now.
    OrderSettings SettingsToKeep() const;
    // Writes the choices; a failure is ignored (Quit writes them again).
    void SaveOrderSettings() noexcept;
    // Does what the transport chose: Play its row, or Stop (and, when it gave up on a list of which
    // no row could start, say so).
    void TakeStep(const Transport::Step& step);
    // The player played its file to the end and stopped by itself: the next tick moves on.
    void PlayerEnded();

    // Stop after this song, resume (Unit1Resume.cpp), the sound output (Unit1Output.cpp).
    void CreateSessionMenu();
    // FormCreate, after StartLoad: the last run's place when it is to be resumed.
    void ResumeAtStart();
    // Play's start of the player: at the resumed place when this start resumed and Play plays its
    // row (held meanwhile, so nothing of the row's beginning is heard), else at the beginning.
    void StartPlayer();
    // FormClose, before the player closes: the place to resume next time.
    void RecordResumePlace();
    // "Kelvaton.Running": there while a run with resume on has not ended by Quit.
    std::filesystem::path RunningMark;
    void MarkRunning() noexcept;
    void EndRunning() noexcept;
    // Makes the items of "Sound output" anew and ticks the choice; TickSoundOutput only ticks.
    void FillSoundOutputMenu();
    void TickSoundOutput();
    void ApplySoundOutput();
    // Crossfade (Unit1Crossfade.cpp). CrossfadeTick: the 200 ms timer's part, which starts a fade
    // near the playing row's end and moves the levels while one runs. FadeOutPlayingRow: the playing
    // row goes on as FadePlayer's, falling silent at fadeEnd (a place in it) over span, and Player is
    // free for the next row. BeginManualCrossfade: Play's part with "Crossfade on manual jumps":
    // true when the playing row now fades out, for the row Play starts. EndCrossfade: the row
    // fading out stops and the playing one is at its full level (Stop, a seek, a row the user
    // chose). PointPlayerEvents: the window's handlers go to Player, the fade's to FadePlayer.
    void CreateCrossfadeMenu();
    void ShowCrossfadeChoice();
    void CrossfadeTick();
    void StartCrossfade();
    void FadeOutPlayingRow(std::int64_t fadeEnd, std::int64_t span);
    bool BeginManualCrossfade();
    // What is left of the fade, 1 at its start, 0 at its end.
    double FadeFraction() const;
    void ApplyFadeLevels();
    void EndCrossfade(double level = 1.0); // the playing row's level then, of the master's
    void PauseCrossfade(bool paused);
    void PointPlayerEvents();

    WindowOptions Options;
    QtMainThreadPoster FPoster;
    // What the meters and the player hand to the main thread runs on the repaint tick, not one
    // wake-up per value: the meters' levels, the player's progress (icon, title, position bar) and
    // its other reports (the end of a file, an error), none of which is seen before the next paint.
    // While the window cannot be seen they run with the 200 ms timer, which wakes the thread anyway.
    RepaintPoster FTickPoster{LevelGauge::RepaintPeriodMs, Timer1PeriodMs};
    std::unique_ptr<TMyThread> FTimeThread;
    kelvaton::Playlist List;
    // Declared after List, so it stops listening before List goes; the view forgets it when it goes.
    std::unique_ptr<PlaylistTableModel> Model;
    QString AddedTitle;
    bool ErrorBoxShowing = false;
    bool SettingTrackTime = false;    // progress moves the position bar: not a user move
    int SoughtTrackTime = -1;         // the bar's position last sought to, until progress moves it
    bool ReadingDeviceVolume = false; // the device's volume moves the output sliders: not a user move
    bool BlankPress = false;          // the last button press on the list fell on the blank space
    bool EveryFormatAndTag = true;    // the menu's "Every format and tag"
    Transport FTransport;             // the playing row, the order of play, the joined row
    bool ResumeOn = false;            // the menu's "Resume where I left off"
    bool LastRunQuit = true;          // no running mark was left by the last run
    int ResumeRow = -1;               // the place Quit records and the settings keep, -1: none
    std::int64_t ResumeAtMs = 0;
    bool ResumePending = false; // this start resumed: Play of ResumeRow goes to ResumeAtMs
    std::string FSoundOutput = "Default";
    std::unique_ptr<SinkList> Outputs;
    ReplayGainSettings FGain;                         // the menu's "ReplayGain"
    std::string FNextGainPath;                        // the file whose level waits in the mixer for the join
    mutable std::unique_ptr<LoudnessCache> FLoudness; // the measured loudness, read when first needed
    std::unique_ptr<LoudnessScan> FLoudnessScan;      // while "Measure loudness" runs
    int FCrossfadeSeconds = 0;                        // the menu's "Crossfade"
    bool FCrossfadeManual = false;                    // the menu's "Crossfade on manual jumps"
    std::size_t PlayerInput = 0;                      // Player's mixer input; FadePlayer's is the other
    bool Fading = false;                              // FadePlayer plays the row fading out
    bool StartingFade = false;                        // the fade's own start of the next row
    std::int64_t FadeEnd = 0;                         // where in the row fading out it falls silent
    std::int64_t FadeSpan = 0;                        // over how long before that (100-ns units)
    double FadeFrom = 1.0;                            // its level at the start (less after a fade in)
    QTimer* FadeTimer = nullptr;                      // moves the levels while a fade runs
    static constexpr int FadeStepMs = 20;
};

} // namespace kelvaton
