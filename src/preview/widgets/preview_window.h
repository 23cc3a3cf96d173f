#pragma once

#include <QDialog>
#include <QString>

#include "preview/preview_scene.h"

class QLabel;
class QPushButton;

namespace obroty {

class PreviewView;

// The preview's own window: the project's name, a "fit all" button and the
// picture. It only shows what it is given; it never opens the project.
class PreviewWindow : public QDialog {
    Q_OBJECT

public:
    explicit PreviewWindow(QWidget* parent = nullptr);

    // Beside `main` where its screen has room, otherwise over the side of it
    // with the more free screen beside it; never larger than the screen's
    // available part. For a window not yet shown.
    void placeBeside(const QWidget& main);

    // The positions read from the project at path, shown with `parameters`.
    void showPositions(const QString& path, PreviewPositions positions,
                       const PreviewParameters& parameters);
    void setParameters(const PreviewParameters& parameters);
    void setControlPoints(std::vector<ControlPointMark> marks);

    const QString& projectPath() const { return path_; }
    // The scope the positions shown were read for.
    int scope() const;

    PreviewView* view() const { return view_; }
    QPushButton* fitButton() const { return fitButton_; }

private:
    QString path_;
    QLabel* title_ = nullptr;
    QPushButton* fitButton_ = nullptr;
    PreviewView* view_ = nullptr;
};

}  // namespace obroty
