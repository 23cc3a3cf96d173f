#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
#include <utility>

namespace obroty::test {

// Acts on the modal dialogs that the code under test opens, in the order they
// open: a timer watches the top modal dialog from whatever event loop is
// running and hands each new one to the next queued action. An action must
// close its dialog; one that does not, and any modal dialog nobody expected,
// is rejected and reported, so a test fails instead of blocking. Actions that
// never found their dialog are reported when the script ends.
class ModalScript {
public:
    using Action = std::function<void(QDialog&)>;

    ModalScript() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    ~ModalScript() {
        timer_.stop();
        EXPECT_TRUE(actions_.empty()) << actions_.size() << " expected dialog(s) never opened";
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    ModalScript& Then(Action action) {
        actions_.push_back(std::move(action));
        return *this;
    }

    int handled() const { return handled_; }

private:
    void Poll() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || busy_.contains(dialog)) {
            return;
        }
        busy_.insert(dialog);
        QPointer<QDialog> guard(dialog);
        if (actions_.empty()) {
            ADD_FAILURE() << "unexpected modal dialog " << dialog->objectName().toStdString();
            dialog->reject();
            busy_.remove(dialog);
            return;
        }
        Action action = std::move(actions_.front());
        actions_.pop_front();
        // Run from a fresh event, so that this timer keeps watching while the
        // action itself opens a nested dialog.
        QTimer::singleShot(0, dialog, [this, guard, dialog, action = std::move(action)] {
            ++handled_;
            action(*guard);
            if (guard && guard->isVisible()) {
                ADD_FAILURE() << "the action left its dialog open";
                guard->reject();
            }
            busy_.remove(dialog);
        });
    }

    QTimer timer_;
    std::deque<Action> actions_;
    QSet<QDialog*> busy_;
    int handled_ = 0;
};

}  // namespace obroty::test
