// Renders the drop window, as it looks in the middle of a job, into a PNG file through the Qt
// backend on the offscreen platform, so that anyone can look at it without a display.
//
//   render_drop_dialog OUTPUT.png

#include "batch/results_list.h"
#include "platform/dialog.h"
#include "platform/module_info.h"
#include "platform/qt/qt_dialog.h"
#include "resources/app_icon.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"

#include <QDate>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QTreeWidget>
#include <QWidget>

#include <cstdio>
#include <iterator>
#include <string>

namespace {

constexpr int RenderTimerId = 1;

struct Render {
    const char* path;
    bool saved = false;
};

// "version.0.8.2.0 - 2008/03/22" from the version resource and the day this was built.
std::string VersionLabel() {
    FixedFileInfo info{};
    if (!GetExecutableFileVersion(info)) {
        info = FixedFileInfo{};
    }
    const QDate built =
        QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
    char label[64];
    std::snprintf(label, sizeof label, "version.%u.%u.%u.%u - %04d/%02d/%02d",
                  info.fileVersionMs >> 16, info.fileVersionMs & 0xFFFF, info.fileVersionLs >> 16,
                  info.fileVersionLs & 0xFFFF, built.year(), built.month(), built.day());
    return label;
}

// A job over a dropped folder: two sources done, one skipped, one failed, one being encoded.
void FillSampleJob(DialogWindow* dialog) {
    SetDialogTitle(dialog, "Velmorandquist");
    if (const IconImage* icon = FindIconResource(AppIconName)) {
        SetDialogSmallIcon(dialog, *icon);
    }
    SetupResultsList(dialog);
    SetControlText(dialog, ControlDropped, "/home/user/Music/field recordings");
    SetControlText(dialog, ControlVersionLabel, VersionLabel());

    // Besides the outcomes of SetResultsRowOutcome, two stages of a row that has none yet.
    constexpr int32_t Encoding = -3;
    constexpr int32_t NotReached = -4;
    struct Sample {
        const char* name;
        uint32_t wavBytes;
        int channels, bits, rate;  // 0: the source could not be read
        int32_t oggResult;
    };
    const Sample samples[] = {
        {"rain on the roof.wav", 10584044, 2, 16, 44100, 1187349},
        {"birds/dawn chorus.wav", 5292044, 2, 16, 44100, 631802},
        {"birds/owl.wav", 882044, 1, 16, 22050, -2},
        {"broken header.wav", 1000, 0, 0, 0, -1},
        {"harbour/foghorn.wav", 2646044, 1, 8, 11025, Encoding},
        {"harbour/gulls.wav", 1323044, 2, 16, 48000, NotReached},
    };
    for (const Sample& sample : samples) {
        AddResultsRow(sample.name, sample.wavBytes);
    }
    for (int row = 0; row < static_cast<int>(std::size(samples)); ++row) {
        const Sample& sample = samples[row];
        if (sample.oggResult == NotReached) {
            continue;
        }
        MarkResultsRowBusy(row);
        if (sample.channels > 0) {
            SetResultsRowFormat(row, sample.channels, sample.bits, sample.rate);
        }
        if (sample.oggResult != Encoding) {
            SetResultsRowOutcome(row, sample.oggResult);
        }
    }
    SetControlNumber(dialog, ControlFindCount, 6);
    SetControlNumber(dialog, ControlOkCount, 2);
    SetControlNumber(dialog, ControlSkipCount, 1);
    SetControlNumber(dialog, ControlErrorCount, 1);
    SetProgressPosition(dialog, ControlProgress, 40);
    // Busy: Config and the Play buttons greyed, the Close button stops the job.
    EnableControl(dialog, ControlConfig, false);
    SetControlText(dialog, ControlCloseStop, "Stop");

    // A selected row, to show the selection without the focus.
    if (auto* list = qobject_cast<QTreeWidget*>(QtControlWidget(dialog, ControlResultsList))) {
        list->topLevelItem(1)->setSelected(true);
    }
}

bool RenderProc(DialogWindow* dialog, const DialogEvent& event) {
    static Render* render = nullptr;
    switch (event.message) {
    case DialogMessage::Init:
        render = reinterpret_cast<Render*>(event.initParam);
        FillSampleJob(dialog);
        // Grabbed from the loop, once the window is up and laid out.
        SetDialogTimer(dialog, RenderTimerId, 10);
        return true;
    case DialogMessage::Timer: {
        KillDialogTimer(dialog, RenderTimerId);
        const QPixmap picture = QtDialogWidget(dialog)->grab();
        render->saved = picture.save(QString::fromLocal8Bit(render->path), "PNG");
        EndModalDialog(dialog, 0);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    // No display needed, whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const DialogTemplate* dropTemplate = FindDialogTemplate(DropDialogName);
    if (dropTemplate == nullptr || !EnsureQtApplication()) {
        std::fprintf(stderr, "render_drop_dialog: no Qt dialog could be made\n");
        return 1;
    }
    Render render{argv[1]};
    if (RunModalDialog(QtDialogBackend(), *dropTemplate, nullptr, RenderProc,
                       reinterpret_cast<intptr_t>(&render)) != 0 ||
        !render.saved) {
        std::fprintf(stderr, "render_drop_dialog: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
