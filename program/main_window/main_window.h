// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/desktop/file_dialogs.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>

namespace Ui { class Form1; }
class FrameExporter;
struct ExportedFrame;
struct FrameRequest;
class MediaDevice;
class QAction;
class QKeySequence;
class SeriesProgressDialog;
class SeriesRunner;
struct SeriesChoices;
class QMenu;
class QToolButton;
class MediaPlayerBar;
class PictureBox;
class QLabel;
class QPushButton;
class QTimer;
class QUrl;
class SeekBar;
class VideoSurface;

// The main window: the video area at the left, the column of command buttons,
// the preview box and the media-player bar. Its slots are the command
// handlers that the window definition (main_window.ui) binds to the buttons.
// It owns the media device: the bar's requests go to it, and its picture is
// shown in the video area.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The window's controls, by the names the window definition gives them.
    PictureBox *Image1() const;
    QPushButton *Button1() const;
    QPushButton *Button2() const;
    QPushButton *Button3() const;
    QPushButton *Button4() const;
    QPushButton *Button5() const;
    MediaPlayerBar *MediaPlayer1() const;
    // Under the video area, the seek bar and the position of the frame
    // shown; under the preview, the position of the captured frame.
    SeekBar *SeekBar1() const;
    QLabel *PositionLabel1() const;
    QLabel *CaptureLabel1() const;
    // Beside the readout, the range marked for Export series.
    QLabel *RangeLabel1() const;
    // The export button under the command buttons (export_command.cpp).
    QToolButton *ExportButton1() const;
    OpenDialog &OpenDialog1() { return m_openDialog; }
    SaveDialog &SaveDialog1() { return m_saveDialog; }

    // The client rectangle the video is shown in and the capture command
    // copies from: the video area of the window definition.
    QRect videoArea() const;
    // The media device playing the file opened in this window.
    MediaDevice &device() { return *m_device; }

    // The capture bitmap reference: the last captured frame, the size of the
    // video area, or null before the first capture and after the exit
    // command released it.
    const QImage *captureBitmap() const { return m_captureBitmap.get(); }

    // Opens a file named on the command line as if chosen with "&buka"
    // (open_named.cpp).
    void openNamed(const QString &name);

public slots:
    void Buka();     // "&buka": open a video (open_command.cpp)
    void capture();  // "&capture": copy the video area to the preview (capture_command.cpp)
    void simpen();   // "&simpen": save the preview as BMP (save_command.cpp)
    void about();    // "&About": hand over to the about window (about_command.cpp)
    void keluar();   // "&keluar": confirm, say goodbye, close (exit_command.cpp)
    void goTo();     // Ctrl+G: go to a time or a frame typed (go_to_command.cpp)
    // "export": the frame shown, or with none shown the captured one
    // (export_command.cpp).
    void exportPressed();

signals:
    // About has hidden this window; the about window is to take its place.
    void aboutRequested();
    // The window has closed; the program ends with it.
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The bodies of the commands, run inside the handler guard by the slots.
    void openCommand();
    void captureCommand();
    void saveCommand();
    void aboutCommand();
    void exitCommand();
    // Opens the file kept in the open dialog: the part of the open command
    // after its dialog, shared with a file dropped on the window.
    void openChosenFile();
    // Lays the video surface over the video area when the open file has
    // pictures (open_command.cpp).
    void showPicture();
    // Opens a file dropped on the window (drop_open.cpp).
    void openDropped(const QUrl &url);
    // Ctrl+C: the preview's picture to the clipboard (copy_command.cpp).
    void copyCommand();
    // A command of the menus: an action named name, off until enabled, whose
    // keys work anywhere in the window and which runs body in the handler
    // guard.
    QAction *windowCommand(const QString &name, const QString &text, void (TForm1::*body)(),
                           const QKeySequence &keys, const QString &tip);
    // Connects the bar's requests to the device, and the device's mode to the bar.
    void wireMediaBar();
    void showDeviceMode();
    // The seek bar, the seek keys and the mouse wheel over the video area,
    // and the position readout (seek_commands.cpp).
    void wireSeeking();
    void seekTo(double seconds);
    void seekBy(double seconds);
    void showPosition();
    void goToCommand();
    // The sound's level: keys, the wheel with Ctrl, remembered between runs
    // (sound_commands.cpp).
    void wireSound();
    void turnVolume(int notches);
    void setSound(double volume, bool muted);
    QString soundReadout() const;
    // Exporting the exact frame at its own size, of the frame shown and of
    // the captured one, to a file or the clipboard (export_command.cpp).
    struct FrameSource
    {
        QString path;     // the video file
        qint64 frame = -1; // none: -1
        double seconds = 0.0;
    };
    void wireExport();
    void updateExportActions();
    // Pauses playing and waits until the device has come to rest on the
    // frame shown (or closed); at rest already, returns at once.
    void settleOnShownFrame();
    FrameSource shownFrame();
    FrameExporter &exporter();
    ExportedFrame decodeFrame(const FrameSource &source, bool keepStoredPixels);
    void exportFrame(const FrameSource &source);
    void exportShownCommand();
    void exportCapturedCommand();
    void copyShownCommand();
    void copyCapturedCommand();
    // A contact sheet of the open file (contact_sheet_command.cpp); its
    // scene cuts, drawn on the seek bar and gone to with Ctrl+Right and
    // Ctrl+Left (scene_cuts_command.cpp). In the export button's menu.
    void wireSceneCuts(QMenu *menu);
    void updateSceneCutActions(bool shown);
    void contactSheetCommand();
    void findSceneCutsCommand();
    void goToCut(int direction);

    // The range marked for a series: In and Out at frames shown, kept for
    // the file they were set in (mark_commands.cpp).
    struct Mark
    {
        qint64 frame = 0;
        double seconds = 0.0;
    };
    void wireMarks();
    void markInCommand();
    void markOutCommand();
    void clearMarksCommand();
    void showMarks();
    // "#120-#480", "#120-", "-#480" or "" (the whole file), as the series
    // dialog takes a range.
    QString markedRange() const;
    // "the marked range #120-#480" or "the whole file", for the dialogs.
    QString markedRangeWords() const;
    // A request over the marked range, or the whole file without marks:
    // the part of the file the contact sheet and the scene cuts cover.
    FrameRequest markedRequest() const;
    // The frame index is read: marks set before it are set again at the
    // frames their times name.
    void correctMarks();
    // Exporting a series of frames of the open file with its progress
    // beside the window (series_command.cpp).
    void wireSeriesExport();
    void exportSeriesCommand();
    void startSeries(const SeriesChoices &choices);
    void seriesPlanned(qint64 total, qint64 existing);
    void updateSeriesActions();

    std::unique_ptr<Ui::Form1> ui;
    std::unique_ptr<MediaDevice> m_device;
    QPointer<VideoSurface> m_surface;
    OpenDialog m_openDialog;
    SaveDialog m_saveDialog;
    std::unique_ptr<QImage> m_captureBitmap;
    bool m_shownOnce = false;
    // Where the seek bar was dragged to while the device was still busy with
    // the frame before; asked for once it has settled.
    std::optional<double> m_dragTarget;
    // Turns of the mouse wheel over the video area not yet made into steps.
    int m_wheelTurn = 0;
    int m_volumeWheelTurn = 0;
    // Runs while the readout shows the sound's level after a change.
    QTimer *m_soundShown = nullptr;
    // The file open, and the frame the preview holds (export_command.cpp).
    QString m_openPath;
    FrameSource m_captured;
    std::unique_ptr<FrameExporter> m_exporter;
    QAction *m_exportShownAction = nullptr;
    QAction *m_copyShownAction = nullptr;
    QAction *m_exportCapturedAction = nullptr;
    QAction *m_copyCapturedAction = nullptr;
    QAction *m_keepDeepAction = nullptr;
    // The marks, the series export and its progress.
    std::optional<Mark> m_markIn;
    std::optional<Mark> m_markOut;
    QString m_marksFile;
    QAction *m_markInAction = nullptr;
    QAction *m_markOutAction = nullptr;
    QAction *m_clearMarksAction = nullptr;
    QAction *m_exportSeriesAction = nullptr;
    std::unique_ptr<SeriesRunner> m_series;
    QPointer<SeriesProgressDialog> m_seriesProgress;
    qint64 m_seriesTotal = 0;
    QAction *m_contactSheetAction = nullptr;
    QAction *m_findCutsAction = nullptr;
    QString m_cutsPath; // the file the seek bar's cuts are of
    double m_cutThreshold = 0.0; // the last asked, set in wireSceneCuts
};
