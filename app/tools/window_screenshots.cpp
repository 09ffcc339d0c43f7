// Screenshots of the real program: the drop window on the Qt backend converts a folder of
// generated WAV files dropped onto it, with settings that ask before an existing Ogg file is
// replaced; the window as it opens (its empty list's hint), the Overwrite? question, the
// completion notice, the window with a row selected, the Config dialog, the Compare dialog
// after a quality was chosen and its blind test at the end are saved as PNGs. Under a window manager each shot holds the
// window's frame and title bar, as the screen shows them. Meant for an X server (the screenshots
// script starts an Xvfb of its own, with and without a window manager); Qt's offscreen platform
// works as well.
//
//   window_screenshots OUTPUT_FOLDER [NAME_SUFFIX]

#include "app/drop_window.h"
#include "batch/batch_job.h"
#include "platform/headless/headless_sound.h"
#include "platform/qt/qt_dialog.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"
#include "settings/data_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void PutU16(std::string& bytes, uint32_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& bytes, uint32_t value) {
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}

// A chord that swells and fades, so the Ogg files have something to say.
bool WriteWav(const std::string& path, int channels, int bits, uint32_t rate, double seconds) {
    const uint32_t frames = static_cast<uint32_t>(rate * seconds);
    const uint32_t dataBytes = frames * static_cast<uint32_t>(channels * bits / 8);
    std::string bytes = "RIFF";
    PutU32(bytes, 36 + dataBytes);
    bytes += "WAVEfmt ";
    PutU32(bytes, 16);
    PutU16(bytes, 1);
    PutU16(bytes, static_cast<uint32_t>(channels));
    PutU32(bytes, rate);
    PutU32(bytes, rate * static_cast<uint32_t>(channels * bits / 8));
    PutU16(bytes, static_cast<uint32_t>(channels * bits / 8));
    PutU16(bytes, static_cast<uint32_t>(bits));
    bytes += "data";
    PutU32(bytes, dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = std::sin(M_PI * t / seconds);
        for (int c = 0; c < channels; ++c) {
            double v = 0.3 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) +
                       0.2 * std::sin(2 * M_PI * 277.2 * t) + 0.1 * std::sin(2 * M_PI * 329.6 * t);
            v *= envelope;
            if (bits == 8) {
                bytes += static_cast<char>(static_cast<uint8_t>(128 + std::lround(v * 127)));
            } else {
                PutU16(bytes, static_cast<uint32_t>(static_cast<int16_t>(std::lround(v * 32767))));
            }
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool MakeSources(const std::string& folder) {
    if (mkdir(folder.c_str(), 0755) != 0 || mkdir((folder + "/loops").c_str(), 0755) != 0) {
        return false;
    }
    FILE* notes = std::fopen((folder + "/loops/notes.wav").c_str(), "wb");
    if (notes == nullptr) {
        return false;
    }
    std::fputs("not a sound", notes);
    std::fclose(notes);
    // An Ogg file from an earlier run, so that the job asks whether to replace it.
    FILE* earlier = std::fopen((folder + "/kick.ogg").c_str(), "wb");
    if (earlier == nullptr) {
        return false;
    }
    std::fclose(earlier);
    return WriteWav(folder + "/kick.wav", 2, 16, 44100, 1.0) &&
           WriteWav(folder + "/ドラムループ.wav", 2, 16, 44100, 3.0) &&
           WriteWav(folder + "/voice memo.wav", 1, 8, 22050, 2.0) &&
           WriteWav(folder + "/loops/pad 48k.wav", 2, 16, 48000, 2.5);
}

// The window as the screen shows it: with the frame and title bar a window manager put around
// it, or the window alone where nothing frames it.
bool SaveWindow(QWidget* window, const std::string& path) {
    if (window == nullptr) {
        return false;
    }
    const QRect frame = window->frameGeometry();
    const QPixmap shot =
        frame.size() == window->size() || window->screen() == nullptr
            ? window->grab()
            : window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    return shot.save(QString::fromStdString(path), "PNG");
}

// A window manager frames a new window a moment after it is mapped; a shot waits this many
// ticks of the script so that the frame is drawn.
constexpr int SettleTicks = 5;

// The empty window, the question, the notice, the window after the job, the Config dialog, the
// Compare dialog and the blind test's end.
constexpr int ShotCount = 7;

// The steps, one per tick of the program's own event loop.
struct Script {
    std::string sources;
    std::string output;
    std::string suffix;  // after each file's name, before .png
    int step = 0;
    QWidget* settling = nullptr;  // the window being waited for, and for how many ticks
    int settledTicks = 0;
    std::vector<std::string> saved;
    QTimer* configTicker = nullptr;
    QTimer* compareTicker = nullptr;
    QTimer* blindTicker = nullptr;
    bool xSelected = false;
};

std::string ShotPath(const Script& script, const char* name) {
    return script.output + "/" + name + script.suffix + ".png";
}

// True once window has been on screen for SettleTicks ticks in a row.
bool Settled(Script& script, QWidget* window) {
    if (script.settling != window) {
        script.settling = window;
        script.settledTicks = 0;
    }
    return ++script.settledTicks > SettleTicks;
}

void Save(Script& script, QWidget* window, const char* name) {
    const std::string path = ShotPath(script, name);
    if (SaveWindow(window, path)) {
        script.saved.push_back(path);
    }
    script.settling = nullptr;
}

void Press(QWidget* parent, const QString& text) {
    for (QAbstractButton* button : parent->findChildren<QAbstractButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return;
        }
    }
}

// The boxes the job shows on the way: the question is answered Yes, the notice acknowledged.
bool AnswerMessageBox(Script& script) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
        return false;
    }
    if (!Settled(script, box)) {
        return true;
    }
    const bool question = box->windowTitle() == QLatin1String("Overwrite?");
    Save(script, box, question ? "overwrite_question" : "completion_notice");
    Press(box, question ? QStringLiteral("Yes") : QStringLiteral("OK"));
    return true;
}

void SaveConfigDialogThenCancel(Script& script) {
    QWidget* config = QApplication::activeModalWidget();
    if (config == nullptr || qobject_cast<QMessageBox*>(config) != nullptr) {
        return;
    }
    if (!Settled(script, config)) {
        return;
    }
    Save(script, config, "config_dialog");
    Press(config, QStringLiteral("Cancel"));
    script.configTicker->stop();
    script.step = 4;
}

// The row of the list whose path is name; -1 for none.
int RowNamed(QTreeWidget* list, const QString& name) {
    for (int row = 0; list != nullptr && row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(0) == name) {
            return row;
        }
    }
    return -1;
}

QLabel* LabelStartingWith(QWidget* window, const char* start) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().startsWith(QLatin1String(start))) {
            return label;
        }
    }
    return nullptr;
}

// Five trials, each answered "X is A" once X was heard (the sound plays in real time), then
// the score shot and Close.
void SaveBlindTestEndThenClose(Script& script) {
    QWidget* blind = QApplication::activeModalWidget();
    if (blind == nullptr || blind->windowTitle() != QLatin1String("Blind test")) {
        return;
    }
    auto* trials = blind->findChild<QComboBox*>();
    if (trials != nullptr && trials->currentIndex() != 0) {
        trials->setCurrentIndex(0);
        return;
    }
    if (!script.xSelected) {
        script.xSelected = true;
        Press(blind, QStringLiteral("X"));
        return;
    }
    if (LabelStartingWith(blind, "X heard") != nullptr) {
        Press(blind, QStringLiteral("X is A"));
        return;
    }
    if (LabelStartingWith(blind, "Done") == nullptr || !Settled(script, blind)) {
        return;
    }
    Save(script, blind, "blind_test_end");
    script.blindTicker->stop();
    Press(blind, QStringLiteral("Close"));
}

// Once the Compare dialog is up: a quality chosen, its encoding waited for, the shot, Close.
void SaveCompareDialogThenClose(Script& script) {
    QWidget* compare = QApplication::activeModalWidget();
    if (compare == nullptr || qobject_cast<QMessageBox*>(compare) != nullptr) {
        return;
    }
    auto* quality = compare->findChild<QComboBox*>();
    if (quality != nullptr && quality->currentIndex() != 5) {
        quality->setCurrentIndex(5);  // 0.5, after the .ogg beside the source
        return;
    }
    for (QLabel* label : compare->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("<-")) {
            return;  // still encoding
        }
    }
    if (!Settled(script, compare)) {
        return;
    }
    Save(script, compare, "compare_dialog");
    // The blind test runs from a ticker of its own: this one waits in the press meanwhile.
    script.blindTicker = new QTimer(compare);
    QObject::connect(script.blindTicker, &QTimer::timeout,
                     [&script] { SaveBlindTestEndThenClose(script); });
    script.blindTicker->start(50);
    Press(compare, QStringLiteral("Blind test..."));  // returns once the test has closed
    Press(compare, QStringLiteral("Close"));
    script.compareTicker->stop();
    script.step = 6;
}

void Advance(Script& script) {
    DropWindow* open = OpenDropWindow();
    DialogWindow* window = open != nullptr ? open->dialog : nullptr;
    if (window == nullptr || QtDialogWidget(window) == nullptr) {
        return;  // not open yet
    }
    switch (script.step) {
    case 0:
        if (Settled(script, QtDialogWidget(window))) {
            Save(script, QtDialogWidget(window), "empty_window");
            HandleDroppedFiles(window, {script.sources});
            script.step = 1;
        }
        return;
    case 1: {
        if (AnswerMessageBox(script)) {
            return;
        }
        if (batchJob.busy.load() || !IsControlEnabled(window, ControlConfig)) {
            return;  // the job still runs
        }
        auto* list = qobject_cast<QTreeWidget*>(QtControlWidget(window, ControlResultsList));
        if (list != nullptr && list->topLevelItemCount() > 1) {
            list->setCurrentItem(list->topLevelItem(1));
        }
        script.step = 2;
        return;
    }
    case 2:
        if (!Settled(script, QtDialogWidget(window))) {
            return;
        }
        Save(script, QtDialogWidget(window), "drop_window");
        script.step = 3;
        // Pressing Config runs its dialog modally, right here, and a timer does not tick again
        // inside its own tick: a second one saves and cancels the dialog from its loop.
        script.configTicker = new QTimer(QtDialogWidget(window));
        QObject::connect(script.configTicker, &QTimer::timeout,
                         [&script] { SaveConfigDialogThenCancel(script); });
        script.configTicker->start(100);
        if (auto* config = qobject_cast<QAbstractButton*>(QtControlWidget(window, ControlConfig))) {
            config->click();
        }
        return;
    case 3:
        return;  // the Config dialog is open
    case 4: {
        // A row opened as a double-click opens it, from a ticker of its own as for Config.
        auto* list = qobject_cast<QTreeWidget*>(QtControlWidget(window, ControlResultsList));
        const int row = RowNamed(list, QStringLiteral("ドラムループ.wav"));
        if (row == -1) {
            script.step = 6;
            return;
        }
        list->setCurrentItem(list->topLevelItem(row));
        script.step = 5;
        script.compareTicker = new QTimer(QtDialogWidget(window));
        QObject::connect(script.compareTicker, &QTimer::timeout,
                         [&script] { SaveCompareDialogThenClose(script); });
        script.compareTicker->start(100);
        DialogEvent open;
        open.message = DialogMessage::Notify;
        open.id = ControlResultsList;
        open.code = ListDoubleClicked;
        DropDialogProc(window, open);
        return;
    }
    case 5:
        return;  // the Compare dialog is open
    default:
        EndModalDialog(window, 0);
        return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [NAME_SUFFIX]\n", argv[0]);
        return 2;
    }
    char pattern[] = "/tmp/vq_screenshots_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::string root = pattern;
    Script script;
    script.sources = root + "/sounds";
    script.output = argv[1];
    script.suffix = argc == 3 ? argv[2] : "";
    // Settings of its own, in a data/ folder beside the "executable" (else they would go to
    // the user's own), which ask before replacing an Ogg file; the quality is the row of the
    // longest text, which the Config dialog's closed list then shows.
    std::error_code ignored;
    std::filesystem::create_directories(root + "/data", ignored);
    dataFolder = ChooseDataFolder(root);
    const ConfigMain asking = {QualityTable[0].value, Ask};
    if (!MakeSources(script.sources) || !SaveConfigMain(asking) || !EnsureQtApplication()) {
        std::fprintf(stderr, "window_screenshots: could not prepare the sources or Qt\n");
        return 1;
    }
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&script] { Advance(script); });
    ticker.start(100);

    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    // Nothing is heard, but the listening stream plays in real time, as the blind test needs.
    SetHeadlessSoundClock(true);
    instance.soundBackend = &HeadlessSoundBackend();
    instance.executableFolder = root;
    RunDropWindow(instance);
    std::filesystem::remove_all(root, ignored);
    for (const std::string& path : script.saved) {
        std::printf("%s\n", path.c_str());
    }
    if (static_cast<int>(script.saved.size()) != ShotCount) {
        std::fprintf(stderr, "window_screenshots: saved %zu of %d screenshots\n",
                     script.saved.size(), ShotCount);
        return 1;
    }
    return 0;
}
