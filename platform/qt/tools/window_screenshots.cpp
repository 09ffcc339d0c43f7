// Screenshots of the real program: the drop window on the Qt backend converts a folder of
// generated WAV files dropped onto it, a row is selected, and the window is saved as a PNG;
// then "Config" is pressed and the Config dialog is saved too. Meant for an X server (the
// screenshots script starts an Xvfb of its own); Qt's offscreen platform works as well.
//
//   window_screenshots OUTPUT_FOLDER

#include "app/drop_window.h"
#include "batch/batch_job.h"
#include "platform/headless/headless_sound.h"
#include "platform/qt/qt_dialog.h"
#include "resources/resource_ids.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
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
    return WriteWav(folder + "/kick.wav", 2, 16, 44100, 1.0) &&
           WriteWav(folder + "/ドラムループ.wav", 2, 16, 44100, 3.0) &&
           WriteWav(folder + "/voice memo.wav", 1, 8, 22050, 2.0) &&
           WriteWav(folder + "/loops/pad 48k.wav", 2, 16, 48000, 2.5);
}

bool SaveWidget(QWidget* widget, const std::string& path) {
    return widget != nullptr && widget->grab().save(QString::fromStdString(path), "PNG");
}

// The steps, one per tick of the program's own event loop.
struct Script {
    std::string sources;
    std::string output;
    int step = 0;
    bool windowSaved = false;
    bool configSaved = false;
};

void SaveConfigDialogThenCancel(Script& script) {
    QWidget* config = QApplication::activeModalWidget();
    script.configSaved = SaveWidget(config, script.output + "/config_dialog.png");
    for (QAbstractButton* button : config != nullptr ? config->findChildren<QAbstractButton*>()
                                                     : QList<QAbstractButton*>()) {
        if (button->text() == "Cancel") {
            button->click();
        }
    }
}

void Advance(Script& script) {
    DialogWindow* window = batchJob.dialog;
    if (window == nullptr || QtDialogWidget(window) == nullptr) {
        return;  // not open yet
    }
    switch (script.step) {
    case 0:
        HandleDroppedFiles(window, {script.sources});
        script.step = 1;
        return;
    case 1: {
        if (auto* notice = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            notice->accept();  // "Completed.", which the user would acknowledge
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
        script.windowSaved = SaveWidget(QtDialogWidget(window), script.output + "/drop_window.png");
        script.step = 3;
        // Pressing Config runs its dialog modally, right here; it is saved and cancelled from
        // a tick of its own loop.
        QTimer::singleShot(500, [&script] { SaveConfigDialogThenCancel(script); });
        if (auto* config = qobject_cast<QAbstractButton*>(QtControlWidget(window, ControlConfig))) {
            config->click();
        }
        return;
    default:
        EndModalDialog(window, 0);
        return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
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
    if (!MakeSources(script.sources) || !EnsureQtApplication()) {
        std::fprintf(stderr, "window_screenshots: could not prepare the sources or Qt\n");
        return 1;
    }
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&script] { Advance(script); });
    ticker.start(100);

    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    instance.soundBackend = &HeadlessSoundBackend();  // nothing is played
    instance.executableFolder = root;                  // settings of its own, in data/
    std::error_code ignored;
    std::filesystem::create_directories(root + "/data", ignored);
    RunDropWindow(instance);
    std::filesystem::remove_all(root, ignored);
    if (!script.windowSaved || !script.configSaved) {
        std::fprintf(stderr, "window_screenshots: could not save the screenshots\n");
        return 1;
    }
    std::printf("%s/drop_window.png\n%s/config_dialog.png\n", argv[1], argv[1]);
    return 0;
}
