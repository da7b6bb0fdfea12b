/*
 * The anchor of the launch-to-picture comparison: a bare Qt 6 window, as
 * little as a program of this toolkit does before its first pixels. It
 * makes the application, shows a 400 x 400 window at (100, 100) titled
 * "bare-window" and fills it with dark grey; nothing is read.
 * Built and run by bench/compare-floor.sh.
 */
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class Bare : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(40, 40, 40)); }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Bare w;
    w.setWindowTitle("bare-window");
    w.setGeometry(100, 100, 400, 400);
    w.show();
    return app.exec();
}
