/*
 * Stands in for the window in transformation-run tests: a test sets the public input fields before
 * the run and reads the recorded calls afterwards. Questions go through answer, which logs the
 * question before taking a reply, so events keeps boxes, statuses and questions in the order the
 * run made them. afterRow files each row under the table named by the latest passStarted, so rows
 * reported before any pass starts are counted under an empty name.
 */
#pragma once

#include <QStringList>

#include <deque>
#include <map>

#include "transform/run_host.h"

namespace obroty::test {

// A run host that plays the window: inputs set by the test, answers to
// questions from a queue (Yes when it runs dry), and every call recorded in
// order as a short line ("status: ...", "box: caption | text", ...).
class RecordingHost : public RunHost {
public:
    QString fileBox;
    bool backup = false;
    int scopeIndex = ScopeEverything;
    Extended dx = 0;
    Extended dy = 0;
    Extended angle = 0;
    // Replies to questions, taken front first; once empty, every question gets Yes.
    std::deque<bool> answers;

    QStringList events;
    QStringList history;
    bool actionEnabled = true;
    qint64 afterRowCalls = 0;

    QString fileBoxText() const override { return fileBox; }
    bool backupWanted() const override { return backup; }
    int scope() const override { return scopeIndex; }
    Extended value(RunValue which) const override {
        // Any value other than the two shifts returns the angle.
        return which == RunValue::ShiftX ? dx : which == RunValue::ShiftY ? dy : angle;
    }
    void setStatus(const QString& text) override { events << QStringLiteral("status: ") + text; }
    void showBox(const QString& caption, const QString& text) override {
        events << QStringLiteral("box: %1 | %2").arg(caption, text);
    }
    bool confirmYesNo(const QString& caption, const QString& question) override {
        return answer(QStringLiteral("confirm: %1 | %2").arg(caption, question));
    }
    bool confirmYesNoDefaultNo(const QString& caption, const QString& question) override {
        return answer(QStringLiteral("confirm, default No: %1 | %2").arg(caption, question));
    }
    bool answer(const QString& event) {
        events << event;
        if (answers.empty()) {
            return true;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void appendToHistory(const QString& path) override { history << path; }
    void setActionEnabled(bool enabled) override { actionEnabled = enabled; }
    void passStarted(const QString& table, qint64) override { pass = table; }
    void afterRow(qint64) override {
        ++afterRowCalls;
        ++afterRowByTable[pass];
    }
    // Table of the pass now running, the key for afterRowByTable.
    QString pass;
    std::map<QString, qint64> afterRowByTable;

    // Only the status lines, with their prefix kept.
    QStringList statuses() const { return events.filter(QStringLiteral("status: ")); }
};

}  // namespace obroty::test
