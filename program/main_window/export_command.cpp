// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/desktop/handler_guard.h"
#include "program/desktop/picture_writer.h"
#include "program/export/export_names.h"
#include "program/main_window/export_settings.h"
#include "program/desktop/platform_error.h"
#include "program/media/frame_exporter.h"
#include "program/media/media_device.h"
#include "program/widgets/picture_box.h"
#include "program/widgets/video_surface.h"
#include "ui_main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

// Exporting a frame: the exact frame, decoded again from the file by the
// frame exporter at the video's own size, written as a picture file (PNG,
// JPEG, WebP, TIFF or BMP) labelled with where it comes from, or put on the
// clipboard. For the frame shown in the video area and for the captured
// frame of the preview. The choices (the folder last exported to, the
// format, the JPEG quality, 16 bits, stored pixels) are remembered between
// runs.

namespace {

// The name proposed for a frame: clip_00-01-23.040_f2076.png.
QString proposedName(const QString &video, qint64 frame, double seconds, PictureFormat format)
{
    return exportName(defaultNameTemplate(), video, frame, seconds, format);
}

// 8 bits a colour for the clipboard, which every program reads.
QImage forClipboard(const QImage &picture)
{
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                             : QImage::Format_RGB888);
}

} // namespace

void TForm1::wireExport()
{
    m_exportShownAction = windowCommand(QStringLiteral("ExportFrame"), QStringLiteral("&Export frame…"),
                                        &TForm1::exportShownCommand, QKeySequence(Qt::CTRL | Qt::Key_E),
                                        QStringLiteral("Write the frame shown at the video's own size to a picture file (Ctrl+E)"));
    m_copyShownAction = windowCommand(QStringLiteral("CopyFullSizeFrame"), QStringLiteral("&Copy full-size frame"),
                                      &TForm1::copyShownCommand, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                                      QStringLiteral("Put the frame shown on the clipboard at the video's own size (Ctrl+Shift+C)"));
    m_exportCapturedAction = windowCommand(QStringLiteral("ExportCapturedFrame"), QStringLiteral("Export &captured frame…"),
                                           &TForm1::exportCapturedCommand, QKeySequence(),
                                           QStringLiteral("Write the frame captured in the preview at the video's own size to a picture file"));
    m_copyCapturedAction = windowCommand(QStringLiteral("CopyCapturedFrame"), QStringLiteral("Copy captured frame at &full size"),
                                         &TForm1::copyCapturedCommand, QKeySequence(),
                                         QStringLiteral("Put the frame captured in the preview on the clipboard at the video's own size"));

    // The choices, remembered between runs.
    QSettings settings = exportSettings();
    const auto option = [this, &settings](const QString &text, const QString &key, bool byDefault, const QString &tip) {
        auto *action = new QAction(text, this);
        action->setCheckable(true);
        action->setChecked(settings.value(key, byDefault).toBool());
        action->setToolTip(tip);
        connect(action, &QAction::toggled, this, [key](bool on) { exportSettings().setValue(key, on); });
        return action;
    };
    m_keepDeepAction = option(QStringLiteral("16 bits a colour for video of more than 8 bits (PNG, TIFF)"),
                              QStringLiteral("export/keepDeep"), true,
                              QStringLiteral("Off: every PNG and TIFF has 8 bits a colour"));
    m_keepDeepAction->setObjectName(QStringLiteral("KeepDeepColour"));
    auto *quality = new QAction(QStringLiteral("JPEG &quality…"), this);
    quality->setObjectName(QStringLiteral("JpegQuality"));
    connect(quality, &QAction::triggered, this, [this] {
        bool ok = false;
        const int chosen = QInputDialog::getInt(this, QStringLiteral("JPEG quality"),
                                                QStringLiteral("Quality of exported JPEG files (1 smallest, 100 best):"),
                                                exportSettings().value(QStringLiteral("export/jpegQuality"), 92).toInt(),
                                                1, 100, 1, &ok);
        if (ok)
            exportSettings().setValue(QStringLiteral("export/jpegQuality"), chosen);
    });

    // The visible control: the export button under the command buttons
    // (main_window.ui), clear of the video area and the preview. A click
    // exports the frame shown (or, with no file open, the captured one); its
    // arrow opens every export command and the choices. It takes no keyboard
    // focus, so the tab order of the window stays as it is: the keys are
    // Ctrl+E and Ctrl+Shift+C.
    auto *menu = new QMenu(ui->ExportButton1);
    menu->addActions({m_exportShownAction, m_exportCapturedAction});
    menu->addSeparator();
    menu->addActions({m_copyShownAction, m_copyCapturedAction});
    menu->addSeparator();
    menu->addActions({m_keepDeepAction, quality});
    wireSceneCuts(menu);
    menu->setToolTipsVisible(true);
    ui->ExportButton1->setMenu(menu);

    // The context menus: the video area's (the video surface passes the
    // request on to it) and the preview's.
    ui->VideoArea->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->VideoArea->addActions({m_exportShownAction, m_copyShownAction});
    ui->Image1->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->Image1->addActions({m_exportCapturedAction, m_copyCapturedAction});
    updateExportActions();
}

void TForm1::exportPressed()
{
    (m_exportShownAction->isEnabled() ? m_exportShownAction : m_exportCapturedAction)->trigger();
}

// A frame can be exported while a file with pictures is open and shown; the
// captured one while the preview holds a frame of a file.
void TForm1::updateExportActions()
{
    if (!m_exportShownAction)
        return;
    const bool shown = m_surface && m_device->isOpen() && m_device->hasVideo() && !m_openPath.isEmpty();
    const bool captured = m_captured.frame >= 0;
    m_exportShownAction->setEnabled(shown);
    m_copyShownAction->setEnabled(shown);
    m_exportCapturedAction->setEnabled(captured);
    m_copyCapturedAction->setEnabled(captured);
    ui->ExportButton1->setEnabled(shown || captured);
    updateSceneCutActions(shown);
}

// The frame shown, once the device has come to rest on it: while playing,
// it pauses first, and the frame then shown is the one. Waits for the frame
// index where it is still being read, so the number is the file's own.
namespace {

// Runs the event loop until done() holds, the device closes, or 20 s have
// passed; signal of the device says when to look again.
template<typename Signal>
void waitForDevice(MediaDevice *device, const std::function<bool()> &done, Signal signal)
{
    QEventLoop loop;
    QObject::connect(device, signal, &loop, &QEventLoop::quit);
    QObject::connect(device, &MediaDevice::engineStopped, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(20000);
    while (!done() && device->isOpen() && deadline.isActive())
        loop.exec();
}

} // namespace

void TForm1::settleOnShownFrame()
{
    if (m_device->mode() == MediaDevice::Mode::Playing)
        m_device->pause();
    waitForDevice(m_device.get(), [this] { return m_device->isSettled(); }, &MediaDevice::settled);
}

TForm1::FrameSource TForm1::shownFrame()
{
    settleOnShownFrame();
    waitForDevice(m_device.get(), [this] { return !m_device->framePositionBlocking().indexing; },
                  &MediaDevice::frameIndexFinished);
    const MediaDevice::FramePosition at = m_device->framePositionBlocking();
    if (!m_device->isOpen() || at.frame < 0)
        throw PlatformError(QStringLiteral("There is no frame to export: no video is shown"));
    return {m_openPath, at.frame, at.seconds};
}

FrameExporter &TForm1::exporter()
{
    if (!m_exporter)
        m_exporter = std::make_unique<FrameExporter>();
    return *m_exporter;
}

ExportedFrame TForm1::decodeFrame(const FrameSource &source, bool keepStoredPixels)
{
    exporter().setFile(source.path);
    return exporter().exportFrameBlocking({source.frame, keepStoredPixels});
}

void TForm1::exportShownCommand()
{
    if (m_exportShownAction->isEnabled())
        exportFrame(shownFrame());
}

void TForm1::exportCapturedCommand()
{
    if (m_exportCapturedAction->isEnabled())
        exportFrame(m_captured);
}

// A copy has no dialog: it keeps the stored pixels as the last export did.
void TForm1::copyShownCommand()
{
    if (m_copyShownAction->isEnabled())
        QGuiApplication::clipboard()->setImage(forClipboard(decodeFrame(shownFrame(), keptStoredPixels()).picture));
}

void TForm1::copyCapturedCommand()
{
    if (m_copyCapturedAction->isEnabled())
        QGuiApplication::clipboard()->setImage(forClipboard(decodeFrame(m_captured, keptStoredPixels()).picture));
}

// The user names the file in the export dialog, which proposes the video's
// name with the frame's time and number in the folder last exported to;
// the extension typed chooses the format, else the type chosen in the
// dialog does. The frame is decoded while the dialog is open.
void TForm1::exportFrame(const FrameSource &source)
{
    exporter().setFile(source.path);
    exporter().prepare(source.frame);

    QSettings settings = exportSettings();
    const PictureFormat remembered =
        pictureFormatForName(QStringLiteral("x.") + settings.value(QStringLiteral("export/format")).toString())
            .value_or(PictureFormat::Png);
    const QString folder = rememberedFolder(QStringLiteral("export/folder"), source.path);

    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("VidomiraExportDialog"));
    dialog.setWindowTitle(QStringLiteral("Export frame %1").arg(source.frame));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(pictureFilters());
    dialog.selectNameFilter(pictureFilter(remembered));
    dialog.setDirectory(folder);
    dialog.selectFile(proposedName(source.path, source.frame, source.seconds, remembered));
    // Below the file type: whether anamorphic video keeps its stored width.
    auto *keepStoredPixels = new QCheckBox(QStringLiteral("&Keep the stored pixels of anamorphic video"), &dialog);
    keepStoredPixels->setObjectName(QStringLiteral("KeepStoredPixels"));
    keepStoredPixels->setToolTip(QStringLiteral("Off: a video whose pixels are not square is widened to its display "
                                                "shape. On: its pixels are written as stored"));
    keepStoredPixels->setChecked(keptStoredPixels());
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(keepStoredPixels, grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    settings.setValue(QStringLiteral("export/keepStoredPixels"), keepStoredPixels->isChecked());

    QString path = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    PictureFormat format;
    if (const auto typed = pictureFormatForName(path)) {
        format = *typed;
    } else {
        format = pictureFormatOfFilter(dialog.selectedNameFilter());
        path += u'.' + pictureSuffix(format);
    }

    const ExportedFrame frame = decodeFrame(source, keepStoredPixels->isChecked());
    PictureOptions options;
    options.format = format;
    options.jpegQuality = settings.value(QStringLiteral("export/jpegQuality"), 92).toInt();
    options.keepDeep = m_keepDeepAction->isChecked();
    const PictureLabels labels = exportLabels(source.path, frame.frame, frame.seconds);
    writePictureFile(frame.picture, labels, options, path);

    settings.setValue(QStringLiteral("export/folder"), QFileInfo(path).absolutePath());
    settings.setValue(QStringLiteral("export/format"), pictureSuffix(format));
}
