/*
 * What assistive technologies (a screen reader over Qt's accessibility)
 * and keyboard users learn of the layer's windows: the frame as a frame
 * named by its caption, a client that draws itself as a picture with the
 * name and description its program gives it, a dialog's sliders labelled
 * by the static text beside them with their values in the scale the
 * template prints at their ends, and a focus mark on every control that
 * takes the keyboard, whatever the style.
 */
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/win_internal.h"

namespace win {

namespace {

/* The kind of a window whose widget stands for it; W_NONE for Qt's own. */
Kind KindOf(QObject *o)
{
    auto *w = qobject_cast<QWidget *>(o);
    Ref<Window> r = w ? PeekAny(FromWidget(w)) : nullptr;
    return r ? r->kind : W_NONE;
}

/* The frame: a frame (window) named by its caption as the program set it. */
class FrameAccessible : public QAccessibleWidget {
public:
    explicit FrameAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Window) {}
    QString text(QAccessible::Text t) const override
    {
        Ref<Window> r = PeekAny(FromWidget(widget()));
        if (t == QAccessible::Name && r)
            return PlainText(r->text.c_str());
        return QAccessibleWidget::text(t);
    }
};

/* A client draws itself: a picture, named and described by its program
   (WinSetWindowDescription). */
class PictureAccessible : public QAccessibleWidget {
public:
    explicit PictureAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Graphic) {}
};

/* A slider: its value in the scale of its template (the numbers printed at
   its ends), read and set there. */
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Slider) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return ValueText();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return Low() + Fraction() * (High() - Low()); }
    void setCurrentValue(const QVariant &v) override
    {
        double span = High() - Low();
        double f = span != 0 ? (v.toDouble() - Low()) / span : 0;
        f = f < 0 ? 0 : f > 1 ? 1 : f;
        Slider()->setValue((int)std::lround(f * Slider()->maximum()));
    }
    QVariant maximumValue() const override { return High(); }
    QVariant minimumValue() const override { return Low(); }
    QVariant minimumStepSize() const override
    {
        int last = Slider()->maximum() > 0 ? Slider()->maximum() : 1;
        return (High() - Low()) / last;
    }

private:
    QSlider *Slider() const { return static_cast<QSlider *>(widget()); }
    Ref<Control> Record() const { return Peek<Control>(FromWidget(widget())); }
    double Fraction() const
    {
        int last = Slider()->maximum();
        return last > 0 ? (double)Slider()->value() / last : 0;
    }
    double Low() const
    {
        Ref<Control> c = Record();
        return c && c->scaled ? c->scaleLow : 0;
    }
    double High() const
    {
        Ref<Control> c = Record();
        return c && c->scaled ? c->scaleHigh : Slider()->maximum();
    }
    /* As the scale prints its numbers: whole numbers over a wide span
       ("49 %"), two decimals over a narrow one ("0.25"). */
    QString ValueText() const
    {
        Ref<Control> c = Record();
        double v = currentValue().toDouble();
        QString number = QString::number(v, 'f', std::fabs(High() - Low()) >= 10 ? 0 : 2);
        if (c && c->scaled && !c->scaleUnit.empty())
            return number + QLatin1Char(' ') + PlainText(c->scaleUnit.c_str());
        return number;
    }
};

QAccessibleInterface *AccessibleFactory(const QString &, QObject *o)
{
    switch (KindOf(o)) {
    case W_FRAME: return new FrameAccessible(static_cast<QWidget *>(o));
    case W_CLIENT: return new PictureAccessible(static_cast<QWidget *>(o));
    case W_SLIDER: return new SliderAccessible(static_cast<QWidget *>(o));
    default: return nullptr;
    }
}

/* Draws a mark around every control that has the keyboard's focus, over
   whatever the style draws: two pels in the highlight colour inside its
   edge. */
class FocusMarkStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement e, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        QProxyStyle::drawControl(e, opt, p, w);
        if ((e == CE_PushButton || e == CE_CheckBox) && (opt->state & State_HasFocus))
            Mark(opt, p);
    }
    void drawComplexControl(ComplexControl c, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *w) const override
    {
        QProxyStyle::drawComplexControl(c, opt, p, w);
        if (c == CC_Slider && (opt->state & State_HasFocus))
            Mark(opt, p);
    }

private:
    static void Mark(const QStyleOption *opt, QPainter *p)
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setPen(QPen(opt->palette.color(QPalette::Highlight), 2));
        p->setBrush(Qt::NoBrush);
        p->drawRect(opt->rect.adjusted(1, 1, -1, -1));
        p->restore();
    }
};

/* An item's box in a template, in dialog units (origin at the lower left). */
struct Box {
    int x0, y0, x1, y1;
};
Box BoxOf(const DLGTITEM &t) { return {t.x, t.y, t.x + t.cx, t.y + t.cy}; }
bool IsStatic(const DLGTITEM &t) { return strcmp(t.pszClass, WC_STATIC) == 0 && t.pszText && *t.pszText; }
int Gap(int a0, int a1, int b0, int b1) { return b0 >= a1 ? b0 - a1 : a0 >= b1 ? a0 - b1 : 0; }

/* How far apart a text and a control stand: the gap between their boxes
   when they share a row or a column, else -1. */
int Distance(const Box &text, const Box &control)
{
    bool column = text.x0 < control.x1 && control.x0 < text.x1;
    bool row = text.y0 < control.y1 && control.y0 < text.y1;
    if (column)
        return Gap(control.y0, control.y1, text.y0, text.y1);
    if (row)
        return Gap(control.x0, control.x1, text.x0, text.x1);
    return -1;
}

/* The ends of a slider's scale: the texts nearest to it just above or
   below it (a line's height at most), centred over its first or last
   third. -1 for none. */
const int SCALE_GAP = 8;
void ScaleEnds(const DLGTEMPLATE *tpl, const Box &s, int *low, int *high)
{
    *low = *high = -1;
    int lowGap = SCALE_GAP + 1, highGap = SCALE_GAP + 1;
    int third = (s.x1 - s.x0) / 3;
    for (ULONG j = 0; j < tpl->count; j++) {
        const DLGTITEM &t = tpl->items[j];
        Box b = BoxOf(t);
        int d = Distance(b, s);
        if (!IsStatic(t) || d < 0 || b.x0 < s.x0 || b.x1 > s.x1 || (b.y0 < s.y1 && s.y0 < b.y1))
            continue;
        int centre = (b.x0 + b.x1) / 2;
        if (centre < s.x0 + third && d < lowGap) {
            *low = (int)j;
            lowGap = d;
        } else if (centre > s.x1 - third && d < highGap) {
            *high = (int)j;
            highGap = d;
        }
    }
}

/* A scale's end text as a number and its unit ("100 %": 100 and "%"). */
bool ScaleNumber(const char *text, double *value, std::string *unit)
{
    char *end = nullptr;
    *value = strtod(text, &end);
    if (end == text)
        return false;
    while (*end == ' ')
        end++;
    *unit = end;
    return true;
}

QWidget *ItemWidget(HWND dlg, const DLGTITEM &t)
{
    Ref<Window> w = Peek(WinWindowFromID(dlg, t.id));
    return w ? w->widget.data() : nullptr;
}

} // namespace

void InstallAccessibility()
{
    QAccessible::installFactory(AccessibleFactory);
    QStyle *base = QStyleFactory::create(QApplication::style()->name());
    if (base)
        QApplication::setStyle(new FocusMarkStyle(base));
}

void LabelControls(HWND dlg, const DLGTEMPLATE *tpl)
{
    /* Texts that are a scale's ends label nothing. */
    std::vector<bool> scaleEnd(tpl->count, false);
    for (ULONG i = 0; i < tpl->count; i++) {
        if (strcmp(tpl->items[i].pszClass, WC_SLIDER) != 0)
            continue;
        int low, high;
        ScaleEnds(tpl, BoxOf(tpl->items[i]), &low, &high);
        auto c = Peek<Control>(WinWindowFromID(dlg, tpl->items[i].id));
        if (low >= 0 && high >= 0) {
            scaleEnd[low] = scaleEnd[high] = true;
            std::string lowUnit, highUnit;
            if (c && ScaleNumber(tpl->items[low].pszText, &c->scaleLow, &lowUnit) &&
                ScaleNumber(tpl->items[high].pszText, &c->scaleHigh, &highUnit) && lowUnit == highUnit) {
                c->scaled = true;
                c->scaleUnit = highUnit;
            }
            if (QWidget *w = ItemWidget(dlg, tpl->items[i]))
                w->setAccessibleDescription(QStringLiteral("from %1 to %2")
                                                .arg(PlainText(tpl->items[low].pszText),
                                                     PlainText(tpl->items[high].pszText)));
        }
    }
    /* A control without a text of its own is labelled by the nearest text
       beside it: its name, and a label-for / labelled-by relation. */
    for (ULONG i = 0; i < tpl->count; i++) {
        const DLGTITEM &t = tpl->items[i];
        if (strcmp(t.pszClass, WC_SLIDER) != 0)
            continue;
        int best = -1, bestDistance = 0;
        for (ULONG j = 0; j < tpl->count; j++) {
            int d = Distance(BoxOf(tpl->items[j]), BoxOf(t));
            if (!IsStatic(tpl->items[j]) || scaleEnd[j] || d < 0)
                continue;
            if (best < 0 || d < bestDistance) {
                best = (int)j;
                bestDistance = d;
            }
        }
        auto *label = best >= 0 ? qobject_cast<QLabel *>(ItemWidget(dlg, tpl->items[best])) : nullptr;
        if (label)
            label->setBuddy(ItemWidget(dlg, t));
    }
}

} // namespace win

using namespace win;

BOOL WinSetWindowDescription(HWND hwnd, PCSZ pszName, PCSZ pszDescription)
{
    Ref<Window> w = Get(hwnd);
    if (w == nullptr)
        return FALSE;
    if (w->widget) {
        w->widget->setAccessibleName(PlainText(pszName));
        w->widget->setAccessibleDescription(PlainText(pszDescription));
    }
    return TRUE;
}
