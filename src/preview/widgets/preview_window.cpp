#include "preview/widgets/preview_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "preview/preview_placement.h"
#include "preview/widgets/preview_view.h"

namespace obroty {
namespace {

// The picture's window as it opens where the screen has room for it, and the
// least room beside the main window that is worth placing it there.
constexpr QSize kWantedSize(960, 680);
constexpr QSize kSmallestBeside(480, 360);

}  // namespace

PreviewWindow::PreviewWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Podgląd przesunięcia i obrotu"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setModal(false);

    title_ = new QLabel(this);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path must not make the window wider than a small screen: the
    // label gives way, and its tooltip holds the whole path.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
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
    resize(kWantedSize);
}

void PreviewWindow::placeBeside(const QWidget& main) {
    const QScreen* screen = main.screen();
    if (screen == nullptr) {
        return;
    }
    // The window's frame is known only once it is shown: the main window's
    // decorations stand in for it.
    const QRect mainFrame = main.frameGeometry();
    const QRect mainInside = main.geometry();
    const QMargins decorations(
        mainInside.left() - mainFrame.left(), mainInside.top() - mainFrame.top(),
        mainFrame.right() - mainInside.right(), mainFrame.bottom() - mainInside.bottom());
    const QRect placed =
        PlacePreviewWindow(mainFrame, screen->availableGeometry(), kWantedSize.grownBy(decorations),
                           minimumSizeHint().expandedTo(kSmallestBeside).grownBy(decorations));
    resize(placed.size().shrunkBy(decorations));
    move(placed.topLeft());
}

void PreviewWindow::showPositions(const QString& path, PreviewPositions positions,
                                  const PreviewParameters& parameters) {
    // The same project read again (another scope, or after a run) keeps a
    // view the user has zoomed into.
    const auto keep =
        path == path_ ? PreviewView::SceneView::KeepZoomed : PreviewView::SceneView::Fit;
    path_ = path;
    title_->setText(path);
    title_->setToolTip(path);
    view_->setScene(PreviewScene(std::move(positions), parameters), keep);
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
