// TForm1: "Sound output" in the list's menu: the server's default output or one of its outputs,
// kept in "Kelvaton.Settings". The playing stream moves to the chosen output at once; the Left and
// Right sliders show and set that output's volume. When the chosen output goes away the server
// moves the stream to its default, and the choice becomes "Default" too. With "Default" the stream
// follows the server's default output when it changes.

#include "app/Unit1.h"

#include "audio/ALDSAudioOut.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace kelvaton {

void TForm1::FillSoundOutputMenu() {
    // The old items go once control has returned to the event loop: this may run inside an item's
    // own triggered signal (choosing an output reads the volume, which follows the outputs).
    for (QAction* a : SoundOutput1->actions()) {
        SoundOutput1->removeAction(a);
        a->deleteLater();
    }
    for (QActionGroup* old : SoundOutput1->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto* group = new QActionGroup(SoundOutput1);
    group->setExclusive(true);
    const auto item = [&](const std::string& choice, const char* name) {
        QAction* a = SoundOutput1->addAction(QString::fromStdString(choice));
        a->setObjectName(name);
        a->setCheckable(true);
        a->setChecked(choice == FSoundOutput);
        group->addAction(a);
        connect(a, &QAction::triggered, this,
                [this, choice] { Guard([this, choice] { SetSoundOutput(choice); }); });
    };
    item("Default", "SoundOutputDefault");
    for (const SoundOutput& output : Outputs->Outputs())
        item(output.Description, "SoundOutputSink");
}

void TForm1::TickSoundOutput() {
    // The items stay as they are, only their ticks change.
    for (QAction* a : SoundOutput1->actions())
        a->setChecked(a->text().toStdString() == FSoundOutput);
}

void TForm1::SetSoundOutput(const std::string& choice) {
    const bool changed = choice != FSoundOutput;
    FSoundOutput = choice;
    ApplySoundOutput();
    TickSoundOutput();
    if (changed) {
        ReadDeviceVolume();
        SaveOrderSettings();
    }
}

void TForm1::ApplySoundOutput() {
    // A window given a device of its own (a test's) keeps it.
    if (Options.OutputDevice != "Default")
        return;
    const SoundOutput* output = FSoundOutput == "Default" ? nullptr : Outputs->Find(FSoundOutput);
    OutputDeviceChoice device;
    device.DeviceName = output ? output->Description : "Default";
    ALDSAudioOut1->MoveAudioOutputDevice(device);
    WaveOut->SetSink(output ? output->Name : std::string());
}

void TForm1::FollowSoundOutputs() {
    if (!Outputs->Refresh())
        return;
    // Without an answer from the server nothing is known to be gone.
    if (Outputs->Reached() && FSoundOutput != "Default" && !Outputs->Find(FSoundOutput)) {
        SetSoundOutput("Default");
        return;
    }
    ApplySoundOutput(); // with "Default", the stream follows the server's new default
    FillSoundOutputMenu();
}

} // namespace kelvaton
