#pragma once

#include <QString>

#include <utility>

#include "transform/run_host.h"

namespace obroty::test {

// The run the window tests expect (dX = 1, everything, no backup, confirmed),
// made undisturbed in the test's own process for the stored values to compare.
class ShiftAlongXHost : public RunHost {
public:
    explicit ShiftAlongXHost(QString file) : file_(std::move(file)) {}
    QString fileBoxText() const override { return file_; }
    bool backupWanted() const override { return false; }
    int scope() const override { return ScopeEverything; }
    Extended value(RunValue which) const override { return which == RunValue::ShiftX ? 1 : 0; }
    void setStatus(const QString&) override {}
    void showBox(const QString&, const QString&) override {}
    bool confirmYesNo(const QString&, const QString&) override { return true; }
    void appendToHistory(const QString&) override {}
    void setActionEnabled(bool) override {}
    void afterRow(qint64) override {}

private:
    QString file_;
};

}  // namespace obroty::test
