#pragma once

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include "settings/default_path.h"
#include "settings/user_folders.h"

namespace obroty::test {

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the lifetime
// of the object, so nothing a test does reaches the real home. Restores the
// environment, the current folder and the settings module's state afterwards.
class TemporaryHome {
public:
    TemporaryHome()
        : savedHome_(qgetenv("HOME")),
          savedConfigHome_(qgetenv("XDG_CONFIG_HOME")),
          hadConfigHome_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
          savedCurrent_(QDir::currentPath()) {
        QStandardPaths::setTestModeEnabled(false);
        QDir().mkpath(configHome());
        qputenv("HOME", home().toUtf8());
        qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    }

    ~TemporaryHome() {
        QDir::setCurrent(savedCurrent_);
        qputenv("HOME", savedHome_);
        if (hadConfigHome_) {
            qputenv("XDG_CONFIG_HOME", savedConfigHome_);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
        SetDataSubfolder({});
        ClearDefaultPath();
        OverrideExecutablePath({});
    }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    // Canonical, so that it compares equal to what the system reports back.
    QString home() const { return QDir(dir_.path()).canonicalPath(); }
    QString configHome() const { return home() + QStringLiteral("/.config"); }
    QString programFolder() const { return configHome() + QStringLiteral("/VELDRA NX/Tavrin_FB/"); }

private:
    QTemporaryDir dir_;
    QByteArray savedHome_;
    QByteArray savedConfigHome_;
    bool hadConfigHome_;
    QString savedCurrent_;
};

}  // namespace obroty::test
