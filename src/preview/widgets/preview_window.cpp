#include "preview/widgets/preview_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "preview/widgets/preview_view.h"

namespace obroty {

PreviewWindow::PreviewWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Podgląd przesunięcia i obrotu"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setModal(false);

    title_ = new QLabel(this);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fitButton_ = new QPushButton(QStringLiteral("&Cały obraz"), this);
    fitButton_->setObjectName(QStringLiteral("fitButton"));
    fitButton_->setToolTip(QStringLiteral("Pokaż wszystko (klawisz F)"));
    fitButton_->setAutoDefault(false);
    auto* hint = new QLabel(
        QStringLiteral("kółko myszy: powiększenie, przeciąganie: przesuwanie widoku"), this);
    hint->setEnabled(false);

    view_ = new PreviewView(this);
    view_->setObjectName(QStringLiteral("previewView"));

    auto* top = new QHBoxLayout;
    top->addWidget(title_, 1);
    top->addWidget(hint);
    top->addWidget(fitButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(view_, 1);

    connect(fitButton_, &QPushButton::clicked, view_, &PreviewView::fitAll);
    resize(960, 680);
}

void PreviewWindow::showPositions(const QString& path, PreviewPositions positions,
                                  const PreviewParameters& parameters) {
    path_ = path;
    title_->setText(path);
    view_->setScene(PreviewScene(std::move(positions), parameters));
    view_->setFocus();
}

void PreviewWindow::setParameters(const PreviewParameters& parameters) {
    view_->setParameters(parameters);
}

void PreviewWindow::setControlPoints(std::vector<ControlPointMark> marks) {
    view_->setControlPoints(std::move(marks));
}

int PreviewWindow::scope() const {
    return view_->scene().scope();
}

}  // namespace obroty
