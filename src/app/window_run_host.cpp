/*
 * Connects a transformation run to the main window. Each input the run asks for is read from the
 * window's controls at the moment it is asked. The run's status, messages and history entries go
 * back into the window. During a pass, passStarted sizes and places the progress bar once. After
 * that, afterRow decides on each row whether enough rows and time have passed to update the bar
 * and let the window handle its events.
 */
#include "app/window_run_host.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>
#include <limits>

#include "app/filename_edit.h"
#include "app/tfrmzamiana.h"
#include "dialogs/message_boxes.h"
#include "numbers/widgets/floatedit.h"
#include "settings/line_breaks.h"

namespace obroty {
namespace {

// Room between the status text and the progress bar.
constexpr int kProgressGap = 8;

// afterRow tests rowsDone & (kRowsPerClockCheck - 1), which equals rowsDone % kRowsPerClockCheck
// only for a power of two: with 16 the mask is 15, so only rows 16, 32, 48 and so on get through.
static_assert((WindowRunHost::kRowsPerClockCheck & (WindowRunHost::kRowsPerClockCheck - 1)) == 0,
              "a power of two keeps the per-row test to a mask");

}  // namespace

WindowRunHost::WindowRunHost(TfrmZamiana& window)
    : window_(window), actionEnabled_(window.Obrocbtn->isEnabled()) {
    // The clock starts with the host, so the first round of events comes no sooner than
    // kEventSliceMs after construction.
    sinceEvents_.start();
}

QString WindowRunHost::fileBoxText() const {
    return window_.fnEd->text();
}

bool WindowRunHost::backupWanted() const {
    return window_.UtwKopieCb->isChecked();
}

int WindowRunHost::scope() const {
    return window_.ZakresIndex();
}

Extended WindowRunHost::value(RunValue which) const {
    switch (which) {
        case RunValue::ShiftX:
            return window_.xed->value();
        case RunValue::ShiftY:
            return window_.yed->value();
        case RunValue::Angle:
            return window_.kated->value();
    }
    return 0;
}

void WindowRunHost::setStatus(const QString& text) {
    window_.SetStatus(text);
}

QString WindowRunHost::projectPath() const {
    return window_.ProjectName();
}

void WindowRunHost::showBox(const QString& caption, const QString& text) {
    if (window_.EndRequested()) {
        std::fprintf(stderr, "obroty: %s: %s\n", qUtf8Printable(caption),
                     qUtf8Printable(WithLineFeeds(text)));
        return;
    }
    ShowBox(caption, text, BoxStyleOk);
}

bool WindowRunHost::confirmYesNo(const QString& caption, const QString& question) {
    return !window_.EndRequested() && ConfirmYesNo(caption, question);
}

// Unlike confirmYesNo, this question is still shown after an end has been requested.
bool WindowRunHost::confirmYesNoDefaultNo(const QString& caption, const QString& question) {
    return ConfirmYesNoDefaultNo(caption, question);
}

void WindowRunHost::appendToHistory(const QString& path) {
    window_.history.append(path);
}

void WindowRunHost::passStarted(const QString&, qint64 rowCount) {
    // A negative count is taken as 0.
    passRows_ = std::max<qint64>(rowCount, 0);
    constexpr qint64 kMaximum = std::numeric_limits<int>::max();
    // QProgressBar counts in int, so a larger count is divided down. For example, 5,000,000,000
    // rows give a divisor of 5,000,000,000 / 2,147,483,647 + 1 = 3 and a maximum of 1,666,666,666.
    progressDivisor_ = passRows_ > kMaximum ? passRows_ / kMaximum + 1 : 1;

    QProgressBar& bar = *window_.Postep;
    const QRect status = window_.InfoLbl->geometry();
    bar.move(status.right() + 1 + kProgressGap, status.top());
    // The maximum is at least 1, so a pass of zero rows still has a valid range.
    bar.setRange(0, int(std::max<qint64>(passRows_ / progressDivisor_, 1)));
    bar.setValue(0);
    bar.show();
}

void WindowRunHost::afterRow(qint64 rowsDone) {
    // The mask test is the cheap one and comes first, so the clock is read only on every 16th row.
    if ((rowsDone & (kRowsPerClockCheck - 1)) != 0 || sinceEvents_.elapsed() < kEventSliceMs) {
        return;
    }
    showProgress(rowsDone);
    // This lets the window repaint and answer input, a close request included, while the run holds
    // the thread.
    QCoreApplication::processEvents();
    sinceEvents_.restart();
}

void WindowRunHost::showProgress(qint64 rowsDone) {
    QProgressBar& bar = *window_.Postep;
    // The value is clamped to the pass's row count and divided like the range, so it never exceeds
    // the bar's maximum.
    bar.setValue(int(std::min(rowsDone, passRows_) / progressDivisor_));
}

}  // namespace obroty
