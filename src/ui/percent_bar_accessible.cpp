/*
 * Presents one particular progress bar to accessibility clients as a percentage. The factory wraps
 * a matching bar, and the wrapper works out its number from the bar's current range at each query,
 * keeping no copy that could go stale.
 */
#include "ui/percent_bar_accessible.h"

#include <QAccessibleWidget>
#include <QProgressBar>

namespace launcher {

namespace {

// Name and value of the bar as the player knows it: 0 to 100, read only, said with the
// figures the bar shows ("42% · 120 из 340 МБ · осталось ~1 мин").
class PercentBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PercentBar(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // Qt asks here for the value interface; the cast moves the pointer to the second base
        // before it becomes void*.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return static_cast<QProgressBar*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {}; }

    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 0; }

private:
    int percent() const {
        auto* b = static_cast<QProgressBar*>(widget());
        int span = b->maximum() - b->minimum();
        // A busy bar's range of 0 to 0 would divide by zero.
        if (span <= 0) return 0;
        // 100LL makes the product 64-bit, and the division drops the fraction: 1999 of 10000 steps
        // gives 19.
        return static_cast<int>(100LL * (b->value() - b->minimum()) / span);
    }
};

}  // namespace

QAccessibleInterface* percentBarAccessible(const QString& className, QObject* object) {
    auto* bar = qobject_cast<QProgressBar*>(object);
    // On nullptr Qt goes on to its other factories.
    if (className != "QProgressBar" || bar == nullptr || bar->objectName() != "progress")
        return nullptr;
    return new PercentBar(bar);
}

}  // namespace launcher
